// The layout profile's text, generated from the registered record layouts: the library reads
// one section per record name (colName: the FIX field number of each column; cobOffset: each
// column's first and last byte offset including the two-byte system prefix; secretCols: the
// columns a log masks). The file channel's own sections are a fixed part.
//   ProfileText        the whole profile of the given layouts (AllLayouts() by default)
//   ProfileIsCurrent   whether a profile file holds exactly that text
#pragma once

#include "shell/records.h"

#include <string>
#include <vector>

// The profile for the layouts, in their groups' order; layouts the profile does not carry
// (inProfile false) and file lines are left out.
std::string ProfileText(const std::vector<const RecordLayout *> &layouts);
std::string ProfileText();
// True when the file at path holds exactly text.
bool ProfileIsCurrent(const std::string &path, const std::string &text);
