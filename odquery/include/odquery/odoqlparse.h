// The parser of the query language: one query program from the scanner's input into the tree the
// scanner fills.
//
// ParseProgram runs the LALR(1) parser generated at build time from src/odoqlparse.y (134
// productions). It pulls tokens from odoqllex and builds the tree through the tree builder
// (OdOqlTree::BuildNode, BuildPathStep, BuildRangeVariable), which types every node as it makes
// it. The parser checks the syntax only and stops at the first syntax error, reported once as
// -3003 "parse error at token '...' in line: \n<n>:\"<line>\"". Its stacks start with 200 entries
// and double up to 10,000; a text that needs more is "parser stack overflow" (-3003).
//
// The state of scanner and parser is one set for the process: callers hold the library's critical
// section from setting the input to the end of the parse.
#pragma once

#include <odquery/odquery_export.h>

class OdOqlTree;

// Parses the input set for the scanner into the scanner's tree: 0 accepted (errors of scanner,
// builder or type checker may still stand in the tree's error manager), 1 after a syntax error,
// 2 when the parser's stacks would exceed 10,000 entries. The line number starts at 1; the
// scanner's buffer is dropped afterwards, so the next parse starts afresh.
ODQUERY_EXPORT int ParseProgram();

// Parses text into tree inside the library's critical section: the scanner is set to text and
// tree (line 1, empty line text), ParseProgram runs and the scanner's state is released. The
// tree is not reset and its error manager not cleared: that is the caller's. The result is
// ParseProgram's; -3099 for a null text or tree.
ODQUERY_EXPORT int OdOqlParseText(const char* text, OdOqlTree* tree);
