#pragma once
// The readable text form of window definitions (assets/*.kfm), parsed into
// the tree that WriteDefinition turns into the binary form.
//
//   // a comment line
//   object frm_Main: Tfrm_Main          a part: its name, then its class
//     Caption = 'Kelmora'                a string ('' for a quote; pieces joined by +)
//     Width = 284                        an integer
//     Scaled = False                     True or False
//     Position = poScreenCenter          an identifier (enumeration value, method)
//     Options = [ofHideReadOnly]         a set
//     Font.Name = 'Arial'                a path through object properties
//     Image.Data = {                     binary: hex bytes and files, in order
//       sized file 'sample.gif'          a file's 4-byte little-endian length, then its bytes
//     }                                  (file 'x' alone: just its bytes)
//     object ... end                     nested parts
//   end
//
// File names are relative to the folder of the text file.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/windowing/Definitions.h"

namespace kelmora::kfm {

struct TParseResult {
    TDefinitionNode Root;
    // Every file a binary value named, for build dependencies.
    std::vector<std::filesystem::path> Files;
};

// Raises EReadError "<file>:<line>: <what>" on a malformed text.
TParseResult ParseTextDefinition(const std::string& text, const std::filesystem::path& fileName);
TParseResult ParseTextDefinitionFile(const std::filesystem::path& fileName);

} // namespace kelmora::kfm
