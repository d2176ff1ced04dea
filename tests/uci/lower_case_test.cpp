// Option names are matched after Unicode lower-casing.
#include "uci/lower_case.hpp"

#include <gtest/gtest.h>

namespace tevo {
namespace {

struct LowerCase {
  const char* text;
  const char* lower;
};

TEST(LowerCase, MapsEveryScriptWithCase) {
  const LowerCase cases[] = {
      {"MOVE OVERHEAD", "move overhead"},
      {"MultiPV", "multipv"},
      {"\u00C0\u00C9\u00CE", "\u00E0\u00E9\u00EE"},                 // Latin-1
      {"\u01C5", "\u01C6"},                                           // title-case digraph
      {"\u041F\u0420\u0418\u0412\u0415\u0422", "\u043F\u0440\u0438\u0432\u0435\u0442"},  // Cyrillic
      {"\u216B", "\u217B"},                                           // roman numeral
      {"\u1E9E", "\u00DF"},                                           // capital sharp s
      {"\u212A", "k"},                                                // kelvin sign
      {"\u03A9\U00010400", "\u03C9\U00010428"},                       // outside the BMP
      {"\u0130", "i\u0307"},                                          // I with dot: two characters
      {"already lower 123", "already lower 123"},
      {"", ""},
  };
  for (const LowerCase& c : cases) EXPECT_EQ(to_lower_case(c.text), c.lower) << c.text;
}

TEST(LowerCase, CapitalSigmaEndsWordsAsFinalSigma) {
  const LowerCase cases[] = {
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // at the end of a word
      {"\u03A3", "\u03C3"},                                      // alone
      {"\u03A3\u0391", "\u03C3\u03B1"},                          // at the start
      {"\u0391\u03A3.\u0392", "\u03B1\u03C3.\u03B2"},            // a case-ignorable dot, then a letter
      {"\u0391\u03A3'", "\u03B1\u03C2'"},                        // a case-ignorable apostrophe, then nothing
      {"\u0391\u03A3 \u0392", "\u03B1\u03C2 \u03B2"},            // a space ends the word
  };
  for (const LowerCase& c : cases) EXPECT_EQ(to_lower_case(c.text), c.lower) << c.text;
}

TEST(LowerCase, KeepsBytesThatAreNotUtf8) {
  EXPECT_EQ(to_lower_case("A\xFF" "B\xC3"), "a\xFF" "b\xC3");
}

}  // namespace
}  // namespace tevo
