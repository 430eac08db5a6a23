// What the logic may do to the user while it works, and what a window adds.
// The Qt window implements both; tests use a recording fake; the command-line
// front end prints. Texts are UTF-8.
#pragma once

#include <string>
#include <vector>

// The small port a measurement and a command work through: the log, the stage
// indicator, the gauge, the window's turn, and the user's wish to stop.
class ProgressPort {
 public:
  virtual ~ProgressPort() = default;
  // Adds a last line to the log pane, also while it is hidden.
  virtual void AppendLog(const std::string& text) = 0;
  // Selects item 0 to 3 of the stage indicator, or none for -1.
  virtual void SetStage(int index) = 0;
  // Values outside 0 to 100 show as 0 or 100.
  virtual void ShowProgress(int percent) = 0;
  // Handles waiting window events, then returns.
  virtual void ProcessMessages() = 0;
  // True while the command waits for another run to let go of the file,
  // false once the wait is over.
  virtual void ShowWaiting(bool /*waiting*/) {}
  // True once the user asked to close the window during a command: a command
  // that has written nothing yet stops at its next pump, quietly.
  virtual bool CloseRequested() { return false; }
};

// The window: its boxes and labels, read and shown by the front end around a command.
class WindowSurface : public ProgressPort {
 public:
  virtual void ClearLog() = 0;
  // A modal box with an OK button; returns when it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // A file operation that failed: the message, and the system's reason for
  // a front end that shows it with the message (by default the message alone).
  virtual void ShowFailure(const std::string& message, const std::string& /*reason*/) { ShowMessage(message); }
  // A command's message about the file it was given ("" for none): a front
  // end that can name the file in the box does; by default the two above.
  virtual void ShowFileMessage(const std::string& message, const std::string& reason, const std::string& /*file*/) {
    if (reason.empty())
      ShowMessage(message);
    else
      ShowFailure(message, reason);
  }
  // A command's last message with what is said with it (lines as the log
  // writes them: a time not kept and why, writers that could not be checked),
  // in one box where the front end can; by default each in a box of its own.
  virtual void ShowEndMessage(const std::string& message, const std::string& reason,
                              const std::vector<std::string>& notes, const std::string& file) {
    ShowFileMessage(message, reason, file);
    for (const std::string& note : notes) ShowFileMessage(note, "", file);
  }
  // No room for a Duration in the file in place: the box says so (`message`,
  // with `notes` as ShowEndMessage has them) and offers to save a repaired
  // copy. Gives the name chosen for the copy, or "" for none (by default the
  // end's box alone, and none).
  virtual std::string OfferCopy(const std::string& message, const std::vector<std::string>& notes,
                                const std::string& file) {
    ShowEndMessage(message, "", notes, file);
    return {};
  }
  virtual void ShowLastTime(const std::string& text) = 0;
  virtual void ShowPlayTime(const std::string& text) = 0;
  virtual std::string GetFileName() = 0;
  virtual void SetFileName(const std::string& text) = 0;
  virtual bool NotWriteChecked() = 0;
  virtual bool KeepUpdateChecked() = 0;
};
