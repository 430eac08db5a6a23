// A WindowSurface that keeps every call in order, for tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "port/texts.h"
#include "port/window_surface.h"

struct SurfaceEvent {
  enum Kind { Log, Clear, Stage, Progress, Message, Note, LastTime, PlayTime, SetName } kind;
  std::string text;
  int value = 0;
  bool operator==(const SurfaceEvent&) const = default;
};

class RecordingSurface : public WindowSurface {
 public:
  std::string fileName;
  bool notWrite = false;
  bool keepUpdate = true;
  std::vector<SurfaceEvent> events;
  int processMessagesCalls = 0;
  bool closeRequested = false;  // the user closed the window
  // Runs inside ProcessMessages, to act as a user would during a run.
  std::function<void()> onProcessMessages;

  void AppendLog(const std::string& text) override { events.push_back({SurfaceEvent::Log, text}); }
  void ClearLog() override { events.push_back({SurfaceEvent::Clear, ""}); }
  void SetStage(int index) override { events.push_back({SurfaceEvent::Stage, "", index}); }
  void ShowProgress(int percent) override { events.push_back({SurfaceEvent::Progress, "", percent}); }
  void ShowMessage(const std::string& text) override { events.push_back({SurfaceEvent::Message, text}); }
  // The end's box: its message, and each note said in it.
  void ShowEndMessage(const std::string& message, const std::string& /*reason*/, const std::vector<std::string>& notes,
                      const std::string& /*file*/) override {
    events.push_back({SurfaceEvent::Message, message});
    for (const std::string& note : notes) events.push_back({SurfaceEvent::Note, note});
  }
  void ShowLastTime(const std::string& text) override { events.push_back({SurfaceEvent::LastTime, text}); }
  void ShowPlayTime(const std::string& text) override { events.push_back({SurfaceEvent::PlayTime, text}); }
  std::string GetFileName() override { return fileName; }
  void SetFileName(const std::string& text) override {
    fileName = text;
    events.push_back({SurfaceEvent::SetName, text});
  }
  bool NotWriteChecked() override { return notWrite; }
  bool KeepUpdateChecked() override { return keepUpdate; }
  bool CloseRequested() override { return closeRequested; }
  void ProcessMessages() override {
    ++processMessagesCalls;
    if (onProcessMessages) onProcessMessages();
  }

  std::vector<std::string> Texts(SurfaceEvent::Kind kind) const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.kind == kind) out.push_back(e.text);
    return out;
  }
  // The log but the line that says a writer search could not be certain: that
  // depends on the machine (a container's init we may not look into).
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    for (auto& line : Texts(SurfaceEvent::Log))
      if (line.rfind(text::kLogWritersUnknown, 0) != 0 && line.rfind(text::kLogWatching, 0) != 0) out.push_back(line);
    return out;
  }
  // The notes of the end's box but that writers could not be checked, for the same reason.
  std::vector<std::string> Notes() const {
    std::vector<std::string> out;
    for (auto& note : Texts(SurfaceEvent::Note))
      if (note.rfind(text::kLogWritersUnknown, 0) != 0) out.push_back(note);
    return out;
  }
  bool Logged(const std::string& line) const {
    for (const auto& e : events)
      if (e.kind == SurfaceEvent::Log && e.text == line) return true;
    return false;
  }
  std::vector<std::string> Messages() const { return Texts(SurfaceEvent::Message); }
  std::vector<int> Values(SurfaceEvent::Kind kind) const {
    std::vector<int> out;
    for (const auto& e : events)
      if (e.kind == kind) out.push_back(e.value);
    return out;
  }
};
