// What a run over one input of a batch reads and writes, for the checks made
// before the batch starts: a file given to --log or --report may be none of
// them (it would replace or change it), and two inputs may not write one
// output (the later would replace the earlier). Files are compared by where
// they are (same file on disk, or the same place once folders and links are
// resolved), not by spelling.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kel {

struct TRunFiles {
  std::vector<std::string> reads;    // the input and the files it brings in
  std::vector<std::string> outputs;  // what the run is for
  std::vector<std::string> besides;  // written with the outputs: side files, locks
  // The outputs and the side files that complete them: an input is left
  // alone with --skip-existing only when all are there. Empty: the outputs.
  std::vector<std::string> complete = {};
};

// A command's answer for one input; may throw when the input cannot be read.
using TRunFilesOf = std::function<TRunFiles(const std::string& input)>;

// filesOf(input), where it may be asked: only a file or a folder is looked
// into (opening a pipe to tell its kind would wait for a writer), and an
// input that cannot be read only reads itself.
TRunFiles RunFilesOrInput(const std::string& input, const TRunFilesOf& filesOf);

// A file a run is told to write as it goes: its option ("--report"), its
// name, and what writing it would do to a file of the run ("the report,
// appended to, would change it").
struct TNamedFile {
  std::string option;
  std::string path;
  std::string harm;
};

// Why `named` may not be used for a batch over `inputs` read from `lists`:
// it is a list, or a file that the run on one of the inputs reads or writes.
// None when it may.
std::optional<std::string> NamedFileRefusal(const TNamedFile& named, const std::vector<std::string>& inputs,
                                            const std::vector<std::string>& lists, const TRunFilesOf& filesOf);

// The inputs that share an output with another input that is no run of the
// same files (a B02 and a B03 file of one set are; a B02 and a B08 file are
// not), each with the reason, naming the other input and the output. Inputs
// that cannot be read are left to fail on their own.
std::map<std::string, std::string> OutputClashes(const std::vector<std::string>& inputs, const TRunFilesOf& filesOf);

}  // namespace kel
