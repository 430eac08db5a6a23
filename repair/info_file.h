// The info file: the backup of a video's Duration payload from before its first
// rewrite, kept beside the video as "<video>.Vantrolisca".
#pragma once

#include <cstdint>
#include <string>

#include "fileio/filerec.h"
#include "measure/window_surface.h"

struct InfoRecord {
  uint64_t DurationPos = 0;  // first payload byte in the video
  uint32_t DurationByteLength = 0;
  uint8_t DurationByte[8] = {};  // file order
};

enum class InfoFileStatus { Missing, Bad, Good };

constexpr char kInfoMagic[] = "Vantrolisca";
constexpr char kInfoExtension[] = ".Vantrolisca";

// False when the info file's name would be too long for the file system.
bool InfoFileName(const std::string& videoPath, std::string& infoPath);

// Writes the record from the run state. The file appears whole or not at all;
// on failure the user has been told and no file is left behind.
bool MakeInfoFile(WindowSurface& ui, FileRec* rec, const std::string& path);

InfoFileStatus ReadInfoFile(const std::string& path, InfoRecord& record);
