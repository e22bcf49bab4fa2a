// Inside the geotagging engine stand-in: what an accepted command line leaves
// for the run, and the helpers that the parser and the run share.
#pragma once

#include <string>
#include <vector>

namespace Kel {

struct QuilletJob {
    enum class Reference { None, QbnFile, RinexFiles, Automatic };

    std::string picturesFolder;
    std::string outputFolder;  // the pictures folder when -o is not given
    std::string nameBase = "quillet";
    Reference reference = Reference::None;
    bool noOverwrite = false;             // -s: a suffix instead of overwriting
    std::vector<std::string> csvColumns;  // -C, else the default columns
};

// File names (not paths) of the pictures of a folder: *.jpg and *.jpeg, any
// case, regular files only, sorted by their bytes. Empty when the folder
// cannot be listed.
std::vector<std::string> quilletPictures(const std::string& folder);

// Path of the CSV file of a job, before any suffix.
std::string quilletCsvPath(const QuilletJob& job);

// value as fixed-point text with the given decimals, C locale.
std::string quilletFixed(double value, int decimals);

}  // namespace Kel
