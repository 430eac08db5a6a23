// A file as the core's byte source: one positioned read per request.
#pragma once

#include "ebml/walk.h"
#include "fileio/filerec.h"

class FileSource : public ByteSource {
 public:
  explicit FileSource(FileRec* file) : file_(file) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override { return ReadFileRecAt(file_, pos, out, count); }
  bool Failed() const override { return file_->readFailed; }
  int Error() const override { return file_->error; }

 private:
  FileRec* file_;
};
