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
#   make PGO=1       profile-guided build (also `make tools PGO=1`): a few percent
#                    faster, the same moves and node counts, twice the compile time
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
PGO   ?= 0
ifeq ($(PGO),1)
PGO_SUFFIX = -pgo
endif
ifeq ($(NET),none)
BUILD ?= build/release-$(ARCH)-nonet$(PGO_SUFFIX)
CMAKE_FLAGS += -DTEVO_NET=none
else
BUILD ?= build/release-$(ARCH)$(PGO_SUFFIX)
endif

# Profile-guided builds: an instrumented build in $(BUILD)-profile plays the
# workload (`tevo bench 14`; for the tools a few self-play games as well) and
# writes the profile that $(BUILD) is then compiled with.
PROFILE_BUILD = $(BUILD)-profile
PROFILE_DIR = $(abspath $(PROFILE_BUILD))/profile
ifeq ($(PGO),1)
PGO_FLAGS = -DTEVO_PGO=use -DTEVO_PGO_DIR=$(PROFILE_DIR)
# $(1): the targets to profile, $(2): further CMake settings.
define pgo_profile
	cmake -S . -B $(PROFILE_BUILD) -DCMAKE_BUILD_TYPE=Release -DARCH=$(ARCH) $(CMAKE_FLAGS) $(2) \
	  -DTEVO_PGO=generate -DTEVO_PGO_DIR=$(PROFILE_DIR) >/dev/null
	cmake --build $(PROFILE_BUILD) --target $(1) -j $(JOBS)
	rm -rf $(PROFILE_DIR)
	$(PROFILE_BUILD)/tevo bench 14 >/dev/null
	$(if $(findstring tevo-datagen,$(1)),$(PROFILE_BUILD)/tevo-datagen --out $(PROFILE_DIR)/games.bin \
	  --games 6 --threads 2 --report 600 >/dev/null)
endef
else ifeq ($(PGO),0)
PGO_FLAGS = -DTEVO_PGO=
pgo_profile =
else
$(error PGO is 0 or 1, not '$(PGO)')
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
	$(call pgo_profile,tevo,-DTEVO_TESTS=OFF)
	$(call cmake_configure,-DTEVO_TESTS=OFF $(PGO_FLAGS))

run: all
	$(abspath $(EXE))

test:
	@$(DEPS) test
	$(call cmake_configure,-DTEVO_TESTS=ON -DTEVO_TRAINING_TOOLS=ON $(PGO_FLAGS))
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The training tools, copied to build/tools/ whatever the build folder.
tools:
	@$(DEPS) tools
	$(call pgo_profile,tevo tevo-datagen,-DTEVO_TESTS=OFF -DTEVO_TRAINING_TOOLS=ON)
	$(call cmake_configure,-DTEVO_TESTS=OFF -DTEVO_TRAINING_TOOLS=ON $(PGO_FLAGS))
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
# (tools/release/check.sh runs them as users do); the Linux ones this
# processor runs from a profile of their own, unless PGO=0 is given.
release:
	@$(DEPS) build
	JOBS=$(JOBS) PGO=$(if $(filter command line,$(origin PGO)),$(PGO),1) sh tools/release/build.sh dist

clean:
	rm -rf build tevo
