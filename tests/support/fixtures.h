// The committed real-muxer fixtures and what an independent walker found in them.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct FixtureRow {
  std::string file;
  bool finalised = false;
  bool clusterUnknownSize = false;
  uint32_t timecodeScale = 0;
  uint32_t durationLength = 0;  // 0: no Duration
  uint64_t durationPos = 0;
  std::vector<uint8_t> durationBytes;
  bool infoCrc = false;
  uint64_t lastClusterPos = 0;
  bool measurable = false;  // a block was found in the last Cluster
  uint32_t expectedLastTime = 0;

  std::string Path() const { return std::string(VANTROLISCA_FIXTURES) + "/" + file; }
};

inline std::vector<FixtureRow> LoadFixtureRows() {
  std::ifstream in(std::string(VANTROLISCA_FIXTURES) + "/expected.tsv");
  std::vector<FixtureRow> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    if (f.size() < 15) continue;
    FixtureRow r;
    r.file = f[0];
    r.finalised = f[1] == "1";
    r.clusterUnknownSize = f[3] == "1";
    r.timecodeScale = static_cast<uint32_t>(std::stoul(f[4]));
    r.durationLength = f[5] == "-" ? 0 : static_cast<uint32_t>(std::stoul(f[5]));
    if (f[6] != "-") r.durationPos = std::stoull(f[6]);
    if (f[7] != "-")
      for (size_t i = 0; i + 1 < f[7].size(); i += 2)
        r.durationBytes.push_back(static_cast<uint8_t>(std::stoul(f[7].substr(i, 2), nullptr, 16)));
    r.infoCrc = f[9] == "1";
    r.lastClusterPos = std::stoull(f[10]);
    r.measurable = f[14] != "-";
    if (r.measurable) r.expectedLastTime = static_cast<uint32_t>(std::stoul(f[14]));
    rows.push_back(r);
  }
  return rows;
}

inline void PrintTo(const FixtureRow& row, std::ostream* os) { *os << row.file; }
