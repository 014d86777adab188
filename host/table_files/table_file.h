#pragma once
// Table files: a small text form of an engine table for the demo and tests.
//
// Version 1. The first line is "QTAB 1"; after it, one item per line:
//   # text                       a comment (blank lines are ignored too)
//   table ATTRIBUTE...           exactly once, before the columns
//   column ATTRIBUTE...          one per column, in column order
//   record VALUE...              a record: one value per column
//   deleted VALUE...             a record that was deleted: it keeps its
//                                number, so the logical count (live records)
//                                is less than the physical count
// Line keywords and attribute keys are read without regard to case. Items
// are separated by blanks or tabs; attributes are KEY=VALUE or a bare FLAG:
//   table   member=NAME (required)  library=NAME (WORK)  label='TEXT'
//           type=NAME (DATA)  compress=NAME  created=SECONDS  modified=SECONDS
//           (seconds since 1 January 1960)  bookmark=N (8, from 4 to 64)
//           indexed  sequential (not positioned by number)
//           countunknown (the engine does not know the logical count)
//   column  name=NAME (required)  type=num|char (required)
//           length=N (8 for num; required for char)  label='TEXT'
//           format=FORMAT  informat=FORMAT  sort=N (sort indicator)  hidden
// A FORMAT is a name ('$' then letters, or letters), an optional width and a
// dot with optional decimals: F6.1  DATE9.  $8.  BEST.
// A VALUE is a number (decimal, optionally with an exponent), "." or "._" or
// ".A" to ".Z" for missing values (numeric columns), or 'TEXT' with '' for a
// quote (character columns; at most the column length). Texts and labels
// cannot hold line breaks. NAMEs are written bare (no blanks or quotes).
//
// Reading checks the whole file before it touches the engine, so a file with
// an error makes no table.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/engine/table_engine.h"

namespace qor::host {

// What is wrong with a table file, and on which line (0: the file as a whole).
class TableFileError : public std::runtime_error {
 public:
  TableFileError(int32_t line, const std::string& reason);
  int32_t line() const { return line_; }
  const std::string& reason() const { return reason_; }

 private:
  int32_t line_;
  std::string reason_;
};

// Makes the table a table file describes (replacing one of the same name that
// no handle has open); throws TableFileError.
Table& loadTable(TableEngine& engine, const std::string& text);
// The same, read from a file.
Table& loadTableFile(TableEngine& engine, const std::string& path);

// The table file of a table; loading it gives an equal table (same
// attributes, columns, values and deleted records). Throws TableFileError
// (line 0) for a table it cannot write: a name with a blank or quote, or a
// text with a line break.
std::string writeTable(const Table& table);

// Faults a test plants in a save, as a full disk, a failing disk or a locked
// target would make them.
struct SaveFaults {
  int64_t failAfterBytes = -1;  // writing fails once this many bytes are written (-1: never)
  bool failFlush = false;       // flushing the written file to the disk fails
  bool failReplace = false;     // the rename over the target fails
};

// Writes the table file of a table to `path` so that the file there is
// always either the old one or the whole new one: the text goes to a new
// file in the same folder, is flushed to the disk, and then replaces `path`
// in one rename (which makes `path` when it did not exist). Throws
// TableFileError (line 0): for a table writeTable cannot write, before any
// file is touched; for a failed step, naming `path` and the step, with the
// old file as it was and no temporary file left.
void saveTableFile(const Table& table, const std::string& path);
void saveTableFile(const Table& table, const std::string& path, const SaveFaults& faults);

}  // namespace qor::host
