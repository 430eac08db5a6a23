// The fixture the scan tests share (the head, the Segment walk, the last
// Clusters, the log): a folder to write files in, a surface that keeps the
// account, and the measurement of the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fileio/filerec.h"
#include "measure/clusters.h"
#include "measure/last_clusters.h"
#include "measure/measurement.h"
#include "repair/measure_log.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

class ScanTest : public ::testing::Test {
 public:
  bool ScanLast(const Bytes& bytes, std::vector<EbmlElement> clusters, LastClusterReport& r) {
    MemorySource source(bytes.data(), bytes.size());
    MeasureLog log(ui);
    const TrackTable tracks;
    ClusterList list;
    list.recent = std::move(clusters);
    return ScanLastClusters({source, bytes.size(), tracks, log}, list, 1000000, r).end != ScanEnd::Stopped;
  }

 protected:
  void SetUp() override { m = Measurement{}; }
  // Writes the bytes and opens them for reading.
  FileRec Open(const Bytes& bytes) {
    const std::string path = dir.Path("v.mkv");
    WriteFile(path, bytes);
    FileRec rec;
    EXPECT_TRUE(OpenFileRec(&rec, path, GENERIC_READ));
    return rec;
  }
  TempDir dir;
  RecordingSurface ui;
  Measurement m;
};
