# Thin wrapper around CMake. Each target first makes sure the tools and
# libraries it needs are there (scripts/setup-deps.sh: as root it installs
# what is missing with apt-get, otherwise it prints the apt-get line to run).
#   make             build ./tevo (no test libraries needed)
#   make EXE=path    build the engine under another name
#   make ARCH=x86-64 portable build (default: native)
#   make run         build and start the engine in UCI mode
#   make test        build and run every test (GoogleTest)
#   make bench       build the micro-benchmarks (Google Benchmark), not `tevo bench`
#   make tools       build the training tools into build/tools/ (tevo-datagen, tevo-data, tevo-train)
#   make net         write the constructed network (the baseline) to networks/constructed.net
#   make image       write the built-in image src/dist/tevo.net again from networks/BUILTIN
#   make EXE=tevo-hce NET=none   testing build without a network (hand-crafted evaluation)
#   make release     the engines to download into dist/: Linux (static) and Windows (.exe)
#                    for x86-64, -v2, -v3 and -v4, with SHA256SUMS and README.txt
EXE   ?= tevo
ARCH  ?= native
NET   ?=
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
DEPS   = sh scripts/setup-deps.sh
# A build without the built-in network has a build folder of its own, so no
# cached setting leaks into the default build.
ifeq ($(NET),none)
BUILD ?= build/release-$(ARCH)-nonet
CMAKE_FLAGS += -DTEVO_NET=none
else
BUILD ?= build/release-$(ARCH)
endif

# The training tools that `make tools` builds (those present in this checkout).
TOOLS = tevo-datagen tevo-data $(if $(wildcard tools/train/main.cpp),tevo-train)

.PHONY: all run test bench configure clean net image tools release

all: configure
	cmake --build $(BUILD) --target tevo -j $(JOBS)
	@mkdir -p $(dir $(abspath $(EXE)))
	@# A new file renamed over the old one: engines still running the old
	@# binary (a match) keep it, where copying over it would fail.
	cp $(BUILD)/tevo $(EXE).new && mv -f $(EXE).new $(EXE)

# Configures $(BUILD) with the common settings and the extra flags given.
cmake_configure = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DARCH=$(ARCH) $(CMAKE_FLAGS) $(1) >/dev/null

# The engine and the tools alone: the tests are switched off, so a machine
# without GoogleTest builds and runs the engine.
configure:
	@$(DEPS) build
	$(call cmake_configure,-DTEVO_TESTS=OFF)

run: all
	$(abspath $(EXE))

test:
	@$(DEPS) test
	$(call cmake_configure,-DTEVO_TESTS=ON -DTEVO_TRAINING_TOOLS=ON)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The training tools, copied to build/tools/ whatever the build folder.
tools:
	@$(DEPS) tools
	$(call cmake_configure,-DTEVO_TRAINING_TOOLS=ON)
	cmake --build $(BUILD) --target $(TOOLS) -j $(JOBS)
	@mkdir -p build/tools
	for t in $(TOOLS); do cp $(BUILD)/$$t build/tools/$$t.new && mv build/tools/$$t.new build/tools/$$t; done

bench: BUILD := build/bench-$(ARCH)
bench:
	@$(DEPS) bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DARCH=$(ARCH) -DTEVO_BENCH=ON -DTEVO_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The constructed network, the baseline the trained generations are measured
# against: built deterministically from the hand-crafted evaluation's material
# and piece-square values; the tool prints how closely it follows them.
net: configure
	cmake --build $(BUILD) --target make_net -j $(JOBS)
	@mkdir -p networks
	$(BUILD)/make_net networks/constructed.net

# The built-in image from its source: the committed checkpoint of the current
# generation (or the constructed network), as networks/BUILTIN names it.
image: tools
	sh scripts/builtin-net.sh $(BUILD) src/dist/tevo.net

# The downloadable engines, each built in build/release-dist-<system>-<level>
# (tools/release/check.sh runs them as users do).
release:
	@$(DEPS) build
	JOBS=$(JOBS) sh tools/release/build.sh dist

clean:
	rm -rf build tevo
