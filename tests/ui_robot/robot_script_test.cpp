// The UI robot's command language: how a command line splits into words,
// how escapes resolve, and that a printed (quoted) text reads back as the
// same text. The Windows checks rely on both directions: message texts with
// "\r\n" are written into check scripts and compared with what the robot
// prints.
#include "tools/ui-robot/robot_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace odflash {
namespace robot {
namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> words;
};

TEST(RobotScript, SplitsWordsAndQuotedTexts) {
  const SplitCase cases[] = {
      {"click 1", {"click", "1"}},
      {"  text\t1015  ", {"text", "1015"}},
      {"", {}},
      {"   ", {}},
      {"# a comment with \"quotes", {}},
      {"  # indented comment", {}},
      {"wait-dialog \"FINISH  UPDATE\" 20", {"wait-dialog", "FINISH  UPDATE", "20"}},
      {"expect-text 1015 \"\\r\\nModel name is mismatch!!\"",
       {"expect-text", "1015", "\r\nModel name is mismatch!!"}},
      {"x \"say \\\"hi\\\"\" \"a\\\\b\"", {"x", "say \"hi\"", "a\\b"}},
      {"x \"\"", {"x", ""}},
      {"x \"\\x41\\x7e\\t\"", {"x", "A~\t"}},
      {"x a#b", {"x", "a#b"}},
  };
  // Both ok and the words are checked, so a case that fails to split prints the splitter's own
  // error next to the line.
  for (const SplitCase& c : cases) {
    ParsedLine parsed = SplitCommandLine(c.line);
    EXPECT_TRUE(parsed.ok) << c.line << ": " << parsed.error;
    EXPECT_EQ(parsed.words, c.words) << c.line;
  }
}

// Each line must fail with a non-empty error: an unclosed quote, a backslash as the last
// character, an unknown escape letter, \x with a single hex digit, and \x followed by a non-hex
// digit.
TEST(RobotScript, RefusesBrokenQuotesAndEscapes) {
  const char* const cases[] = {
      "text \"unclosed",
      "text \"ends in backslash\\",
      "text \"bad \\q escape\"",
      "text \"short \\x4\"",
      "text \"not hex \\xG1\"",
  };
  for (const char* line : cases) {
    ParsedLine parsed = SplitCommandLine(line);
    EXPECT_FALSE(parsed.ok) << line;
    EXPECT_FALSE(parsed.error.empty()) << line;
  }
}

TEST(RobotScript, QuotedTextReadsBackUnchanged) {
  // The text holds an embedded NUL, so the string below is built with an explicit length of sizeof
  // - 1, which drops only the terminator; building it from the pointer alone would stop at the
  // NUL.
  static const char kControls[] = "nul \0 bell \x07 del \x7F high \xE9";
  const std::string texts[] = {
      "",
      "plain",
      "FINISH  UPDATE",
      "\r\nThis file maybe damage please get new one!",
      "\nThe firmware of drive has been updated already.\nPlease reboot your computer.",
      "quote \" backslash \\ tab \t",
      std::string(kControls, sizeof kControls - 1),
  };
  // Round trip: Quote's output after a command word must split back into exactly two words, the
  // second equal to the original text byte for byte, NUL and high bytes included.
  for (const std::string& text : texts) {
    std::string quoted = Quote(text);
    ParsedLine parsed = SplitCommandLine("x " + quoted);
    ASSERT_TRUE(parsed.ok) << quoted << ": " << parsed.error;
    ASSERT_EQ(parsed.words.size(), 2u) << quoted;
    EXPECT_EQ(parsed.words[1], text) << quoted;
    // One printed line per text: no raw line breaks in the output.
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    EXPECT_EQ(quoted.find('\r'), std::string::npos);
  }
}

// ParseInt takes decimal, negative and 0x-prefixed values but refuses empty text or trailing
// characters.
TEST(RobotScript, ParsesNumbersSecondsAndColours) {
  long value = 0;
  EXPECT_TRUE(ParseInt("1015", &value));
  EXPECT_EQ(value, 1015);
  EXPECT_TRUE(ParseInt("-1", &value));
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(ParseInt("0xFFFF", &value));
  EXPECT_EQ(value, 0xFFFF);
  EXPECT_FALSE(ParseInt("", &value));
  EXPECT_FALSE(ParseInt("12a", &value));

  // ParseHex takes bare hex digits only: no 0x prefix and at most eight digits, so 80000000 fits
  // and a ninth digit is refused.
  unsigned long hex = 0;
  EXPECT_TRUE(ParseHex("00C80000", &hex));
  EXPECT_EQ(hex, 0x00C80000ul);
  EXPECT_TRUE(ParseHex("80000000", &hex));
  EXPECT_EQ(hex, 0x80000000ul);
  EXPECT_FALSE(ParseHex("0x80", &hex));
  EXPECT_FALSE(ParseHex("123456789", &hex));
  EXPECT_FALSE(ParseHex("", &hex));

  // ParseSeconds keeps fractions such as 2.5 but refuses negative times and words.
  double seconds = 0;
  EXPECT_TRUE(ParseSeconds("2.5", &seconds));
  EXPECT_DOUBLE_EQ(seconds, 2.5);
  EXPECT_FALSE(ParseSeconds("-1", &seconds));
  EXPECT_FALSE(ParseSeconds("soon", &seconds));

  // ParseColour reads six hex digits as red, green and blue pairs: FF7878 gives 255, 120, 120
  // since 0x78 is 120, and lowercase 00c8ff gives green 0xc8 = 200; five digits or non-hex pairs
  // are refused.
  int red = 0, green = 0, blue = 0;
  EXPECT_TRUE(ParseColour("FF7878", &red, &green, &blue));
  EXPECT_EQ(red, 255);
  EXPECT_EQ(green, 120);
  EXPECT_EQ(blue, 120);
  EXPECT_TRUE(ParseColour("00c8ff", &red, &green, &blue));
  EXPECT_EQ(green, 200);
  EXPECT_FALSE(ParseColour("FF787", &red, &green, &blue));
  EXPECT_FALSE(ParseColour("GG0000", &red, &green, &blue));
}

}  // namespace
}  // namespace robot
}  // namespace odflash
