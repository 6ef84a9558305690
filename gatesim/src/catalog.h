// The file service's catalogue: which file code serves which file of the data directory.
//
// "catalog.txt" in the data directory holds one entry a line, "<code> <name>" ("#" starts a
// comment): code is one to three letters or digits, name a plain file name of the data
// directory (no "/", not starting with "."), or "-" for a code that is known but never has
// data (the file channel heartbeat). Only these names are ever read; a request names a code,
// never a path. Generated contents (built in memory, e.g. the trader list) can be added with
// setGenerated and take the place of a file.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace gs {

class Catalog {
  public:
    enum class Result { Ok, NoData, Unknown, ReadError };

    // Loads dataDir/catalog.txt. Bad lines are skipped and reported in *errors (one line each).
    bool load(const std::string &dataDir, std::string *errors);

    // Contents of the file of code (exact match of the code's characters).
    Result read(const std::string &code, std::string *out) const;
    void setGenerated(const std::string &code, std::string content);
    bool known(const std::string &code) const;
    // The catalogue as "<code> <name>" lines, for the operator.
    std::string describe() const;

    const std::string &dataDir() const { return dataDir_; }
    // True for a name the catalogue accepts: plain, no path characters.
    static bool plainName(const std::string &name);

  private:
    std::string dataDir_;
    std::map<std::string, std::string> files_; // code -> name ("-" for never any data)
    std::map<std::string, std::string> generated_;
};

} // namespace gs
