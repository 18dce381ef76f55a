// QUARNOC.DAT line by line: the test support's own writing of the fourteen
// lines by name against what the program reads into each value and writes
// back at its end.
#include "support/test_support.h"

#include <gtest/gtest-spi.h>

#include "data/settings.h"
#include "kit/cp437.h"

using namespace testing_support;

namespace {

class SettingsFileTest : public ProgramTest {};

}  // namespace

// Every line holds a value no other line holds, so a line read into the
// wrong value, or written back in another place, shows.
TEST_F(SettingsFileTest, EachNamedLineIsReadIntoItsValueAndWrittenBackInPlace) {
  const SettingsLines lines = {
      {"OwnCall", "OE3XYZ/P"},      {"OpName", "Anna Gr\x81n"},  // "Grün" in code page 437
      {"ClubOperator", "OE3ABC"},   {"OpStreet", "Hauptplatz 2"},  {"OpTown", "3100 St. P\x94lten"},
      {"Radio", "FT-991A"},         {"Antenna", "Dipol 2x20 m"},   {"Power", "100 W"},
      {"Info1", "erste Zeile"},     {"Info2", "zweite Zeile"},     {"Info3", "dritte Zeile"},
      {"OwnDistrict", "PL"},        {"ScoringClass", "3"},         {"UtcOffset", "-1"},
  };
  WriteSettings(lines);
  data::LoadSettings();
  const data::SettingsValues& s = data::Settings;
  EXPECT_EQ(s.OwnCall, "OE3XYZ/P");
  EXPECT_EQ(s.OpName, "Anna Gr\x81n");
  EXPECT_EQ(s.ClubOperator, "OE3ABC");
  EXPECT_EQ(s.OpStreet, "Hauptplatz 2");
  EXPECT_EQ(s.OpTown, "3100 St. P\x94lten");
  EXPECT_EQ(s.Radio, "FT-991A");
  EXPECT_EQ(s.Antenna, "Dipol 2x20 m");
  EXPECT_EQ(s.Power, "100 W");
  EXPECT_EQ(s.InfoLines[0], "erste Zeile");
  EXPECT_EQ(s.InfoLines[1], "zweite Zeile");
  EXPECT_EQ(s.InfoLines[2], "dritte Zeile");
  EXPECT_EQ(s.OwnDistrict, "PL");
  EXPECT_EQ(s.ScoringClass, 3);
  EXPECT_EQ(s.UtcOffset, -1);

  WriteFile("QUARNOC.DAT", "");
  data::SaveSettings();
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), SettingsFileText(lines));
}

// Lines left unnamed are the start values: the program with its start
// values writes just that file, and a line named stands in its own place.
TEST_F(SettingsFileTest, UnnamedLinesAreTheStartValues) {
  data::SaveSettings();
  EXPECT_EQ(ReadFile("QUARNOC.DAT"), SettingsFileText({}));
  EXPECT_EQ(SettingsFileText({{"OwnDistrict", "WI"}}),
            "NOCALL\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nWI\r\n1\r\n-2\r\n");
  EXPECT_NONFATAL_FAILURE(SettingsFileText({{"District", "WI"}}), "QUARNOC.DAT has no line District");
}
