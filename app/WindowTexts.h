// The core's texts as the window shows them: the commands give the designed
// Japanese (the command line's --json keeps it), and the window puts each box,
// label and log line through Qt's translation, context "texts".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QMessageBox>
#include <QString>

// Every text of the core the window may show, as its source text: the
// message boxes, the labels, the fixed log lines and the words that begin a
// log line with values after them.
const std::vector<std::string_view>& CoreTexts();

// A box's or a label's text: the translation of the whole, or the text as it is.
QString WindowText(const std::string& text);

// A log line. A whole known text is translated as one. Otherwise the longest
// known text that begins the line, where a space, ':' or '(' follows it, is
// translated and the rest (the values) kept; a translation may place the rest
// with %1. The rest after the separator is read the same way, for a log line
// whose value is a text of its own ("...: ネットワークまたは...").
// With no translation loaded the line comes back byte for byte.
QString LogLineText(const std::string& line);

// The icon of a box that shows this core text: what failed gets the error
// icon, what was refused (nothing done, and why) the warning icon, results
// and notices the information icon.
QMessageBox::Icon BoxIcon(const std::string& text);
