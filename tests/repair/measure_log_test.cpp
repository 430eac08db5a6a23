// The measurement's account: the designed log line and trace of the stored
// Duration.
#include <gtest/gtest.h>

#include <string>

#include "repair/measure_log.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/scan_fixture.h"

namespace {

TEST_F(ScanTest, InfoLogLineAndTrace) {
  // The eight bytes after 0x88 are the double 100000.0; at 1000000 ns per tick that is 100 s.
  const Bytes info =
      Info({Bytes{0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40, 0x44, 0x89, 0x88, 0x40, 0xF8, 0x6A, 0, 0, 0, 0, 0}});
  const Bytes file = Matroska(info);
  FileRec rec = Open(file);
  // The trace goes to stdout, not to ui, so capture must begin before measuring.
  testing::internal::CaptureStdout();
  m = MeasureFile(&rec, ui);
  const std::string trace = testing::internal::GetCapturedStdout();
  size_t at = 0;
  for (const std::string& line : ui.Log()) {
    if (line == "--- Durationの検索 ---") break;
    ++at;
  }
  // Without the heading, at equals the log's size; this stops before indexing past the end.
  ASSERT_LT(at + 1, ui.Log().size());
  EXPECT_EQ(ui.Log()[at + 1], "gDurationPlayTime 100.000000 TimeCodeScale 1000000");
  EXPECT_NE(trace.find("ByteToDuration in\nByteToDuration8 88 40 F8 6A 0\n btd end 100.000000\n"), std::string::npos)
      << trace;
  // 17 is the Segment header's 12 bytes plus Info's 5; 7 is the TimecodeScale element, 3 the
  // Duration's ID and size.
  EXPECT_EQ(m.duration.value().payloadPos, EbmlHeader().size() + 17 + 7 + 3);
  EXPECT_TRUE(CloseFileRec(&rec));
}

}  // namespace
