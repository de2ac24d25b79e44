// The configuration file scanner: reads the text of one configuration file into a tree.
#pragma once

#include <string>

class OdConfigMemoryTree;

// Size of the scanner's input buffer: a single lexeme must fit into it together with the
// character before it.
inline constexpr std::size_t OdCFGSCAN_BUFFER_SIZE = 16384;

// Scans text (line ends already translated to "\n") into the tree. 0 at the end of the text;
// -2753 when a lexeme does not fit the input buffer or the text holds characters a text file
// does not (NUL and other control characters than tab, line feed, carriage return, vertical tab,
// form feed and Ctrl-Z). The tree may then hold part of the text: callers scan into a fresh tree.
int odcfgscan(const std::string& text, OdConfigMemoryTree* tree);
