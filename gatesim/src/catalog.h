// The file service's catalogue: which file code serves which file of the data directory.
//
// "catalog.txt" in the data directory holds one entry a line, "<code> <name>" ("#" starts a
// comment): code is one to three letters or digits, name a plain file name of the data
// directory (no "/", not starting with "."), or "-" for a code that is known but never has
// data (the file channel heartbeat). Only these names are ever read; a request names a code,
// never a path. Generated contents (built in memory, e.g. the trader list) can be added with
// setGenerated and take the place of a file.
//
// Files per firm: a code marked with setFirmLines serves a firm only the lines that carry its
// broker code at the given position (the trader list, the daily orders and trades); files
// prepared for one firm (setForFirm) are served to that firm only and are unknown to any other.
// A reader that names no firm (a file session whose terminal has no logged-on message
// session) gets the catalogue's whole file and none of the prepared ones.
//
// Files made for the reader (setForReader) are built at each read from the reader's firm and
// the download's mode character (a report of a weekday); they are unknown to a reader without
// a firm.
//
// Files prepared for one request (prepareForRequest) get a fresh code from a rotating pool
// "R00".."RZZ" that skips every code the catalogue or a prepared file holds; the code is the
// requesting firm's until the pool comes round to it again.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace gs {

class Catalog {
  public:
    enum class Result { Ok, NoData, Unknown, ReadError };

    // Loads dataDir/catalog.txt. Bad lines are skipped and reported in *errors (one line each).
    bool load(const std::string &dataDir, std::string *errors);

    // Contents of the file of code (exact match of the code's characters) as firm sees it
    // ("": no firm).
    // mode is the download's mode character (a blank when the terminal passes none).
    Result read(const std::string &code, std::string *out, const std::string &firm = {},
                char mode = ' ') const;
    void setGenerated(const std::string &code, std::string content);
    // Contents built when the file is read (a file that follows a live model).
    void setGenerator(const std::string &code, std::function<std::string()> build);
    // Codes of the catalogue (files and generated contents), not the prepared ones.
    bool known(const std::string &code) const;
    // A firm reading code gets the lines whose bytes pos..pos+len-1 are its broker code.
    void setFirmLines(const std::string &code, std::size_t pos, std::size_t len);
    // The file of code for firm only (replaces the firm's earlier one).
    void setForFirm(const std::string &code, const std::string &firm, std::string content);
    // A file built for each reader from its firm (never empty) and the mode character.
    using ReaderFile = std::function<Result(const std::string &firm, char mode, std::string *out)>;
    void setForReader(const std::string &code, ReaderFile build);
    // A fresh pool code holding content for firm.
    std::string prepareForRequest(const std::string &firm, std::string content);
    // The catalogue as "<code> <name>" lines, for the operator.
    std::string describe() const;

    const std::string &dataDir() const { return dataDir_; }
    // True for a name the catalogue accepts: plain, no path characters.
    static bool plainName(const std::string &name);

  private:
    std::string dataDir_;
    std::map<std::string, std::string> files_; // code -> name ("-" for never any data)
    std::map<std::string, std::string> generated_;
    std::map<std::string, std::function<std::string()>> generators_;
    std::map<std::string, std::pair<std::size_t, std::size_t>> firmLines_; // code -> pos, len
    std::map<std::string, std::map<std::string, std::string>> perFirm_;    // code -> firm -> data
    std::map<std::string, ReaderFile> perReader_;
    std::set<std::string> pool_; // pool codes handed out
    int nextPool_ = 0;
};

} // namespace gs
