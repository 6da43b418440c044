#pragma once
// The gallery of key-code files a keypad can be programmed from ("Select button file to
// program"): the files of one folder that hold key codes, three to a row, each with the
// description and picture its own [Descriptions] section names.
//
// A file is offered when its extension is exactly ".txt" and, from its first line holding
// "SER:" on, one line holds all of KEYIN, KEYROW, KEYCOL, OPCODE and OPNUM. Read as an
// initialisation file, its section "Descriptions" may give "Text" (shown under the picture)
// and "Picture" (a file in the picture folder below the gallery's folder). At most 512
// layouts are listed; files are read up to 1 MiB, lines up to 4096 characters.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kr::shell {

inline constexpr int kMaxButtonLayouts = 512;
inline constexpr int kGalleryColumns = 3;
inline constexpr const char* kDefaultButtonPictureSubPath = "ButtonPictures";

struct TButtonLayout {
    bool bValid = false;
    int nStartRow = 0, nEndRow = 0, nCol = 0;  // the gallery cells it occupies
    std::string sLayoutFileName;                // full path
    std::string sDescriptionText;               // "No description" when empty
    std::string sPictureFile;                   // full path; empty when there is none ("No image")
};

// True when the text's lines hold key codes as the gallery requires.
bool holdsKeyCodes(const std::vector<std::string>& lines);
// The [Descriptions] value of `key` (names compared without case); empty when absent.
std::string descriptionValue(const std::vector<std::string>& lines, std::string_view key);

// The gallery of `folder`, in file name order. "Please set path..." is the caller's when the
// folder is empty.
std::vector<TButtonLayout> keyCodeGallery(const std::filesystem::path& folder,
                                          const std::string& pictureSubPath = kDefaultButtonPictureSubPath);

}  // namespace kr::shell
