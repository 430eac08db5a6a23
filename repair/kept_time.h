// The video's modification time before its first fix, kept in the backup,
// which is made, flushed and read back before the video is touched: a crash
// between a write and the time set back cannot lose it.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "repair/info_file.h"

void SetTimeBeforeFix(InfoRecord& record, const timespec& time);
// None where the record holds no such time, or one no clock gives.
std::optional<timespec> TimeBeforeFix(const InfoRecord& record);

// The backup's own modification time: when it was made.
bool BackupMadeAt(const std::string& infoPath, timespec* time);

bool SameTime(const timespec& a, const timespec& b);

// The time a write with keep time leaves, where it is not the video's own:
// the one its backup recorded, when the video's time `now` is not older than
// the backup (a write of ours came after it, and a crash may have kept the
// time from being set back).
std::optional<timespec> RecordedTimeToKeep(const InfoRecord& backup, const timespec& backupMade, const timespec& now);
// The same with the backup's own time read from `infoPath`: the time to
// leave, `now` where the backup's is not the one.
timespec TimeToLeave(const InfoRecord& backup, const std::string& infoPath, const timespec& now);
