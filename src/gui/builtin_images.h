#pragma once
// The pictures the program carries inside itself: the window icon, the logo word mark, the five
// section banners and the dialogs' close button. Each is held in two forms as the Base64 text
// (RFC 4648, no line breaks) of its image file: a PNG (8-bit RGBA, not interlaced, transparent
// background) and a GIF89a (one frame, a palette of its own with one transparent index, hard
// edges). Linux takes the GIF forms, every other platform the PNG forms; both have the same
// size, so the layouts do not change. The images are never written to disk; the window shell
// hands the decoded bytes straight to the toolkit.
//
// The data come from scripts/gen_images.py, which draws them.
#include <span>
#include <string_view>

#include "engine/base/platform_kind.h"

namespace tavrin {

enum class ImageForm { Png, Gif };

// The form the windows of a platform show: GIF on linux, PNG elsewhere.
ImageForm imageFormFor(PlatformKind kind);

struct BuiltinImage {
    std::string_view name;  // "icon_path", "logo_path", ...
    int width;
    int height;
    std::string_view png;  // Base64 of the PNG file
    std::string_view gif;  // Base64 of the GIF file

    std::string_view data(ImageForm form) const { return form == ImageForm::Gif ? gif : png; }
};

// All eight images, in the order: icon_path, logo_path, casesetup_path, processing_mode_path,
// keywordsettings_logo, archivesettings_logo, jsonsettings_logo, red_x.
std::span<const BuiltinImage> builtinImages();

// The images in the form chosen for the platform, by the names the windows use.
struct BuiltinImageSet {
    std::string_view icon;                   // 64 x 63, the monogram (window icon)
    std::string_view logo;                   // 400 x 172, the word mark of the main window
    std::string_view caseSetupBanner;        // 200 x 43, banner CASE SETUP
    std::string_view processingModeBanner;   // 300 x 52, banner COLLECTION MODE
    std::string_view keywordSettingsBanner;  // 300 x 50, banner KEYWORD FILTERING
    std::string_view archiveSettingsBanner;  // 280 x 50, banner ARCHIVE FORMAT
    std::string_view jsonSettingsBanner;     // 300 x 49, banner VICS JSON SETTINGS
    std::string_view closeButton;            // 25 x 25, the dialogs' close button
};

BuiltinImageSet builtinImagesIn(ImageForm form);
// builtinImagesIn(imageFormFor(kind)).
BuiltinImageSet builtinImagesFor(PlatformKind kind);

}  // namespace tavrin
