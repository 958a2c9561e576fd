/*
 * Looks up embedded Base64 images by name and hands out views of their text, choosing the GIF or
 * PNG form by platform.
 */
#include "gui/builtin_images.h"

#include <stdexcept>
#include <string>

namespace tavrin {

namespace {

#include "gui/builtin_images_data.inc"

std::string_view imageData(std::string_view name, ImageForm form) {
    for (const BuiltinImage& image : kBuiltinImageTable) {
        if (image.name == name) {
            return image.data(form);
        }
    }
    // Reached when a requested name is not in the table, so a mismatch stops the caller instead of
    // yielding an empty picture.
    throw std::logic_error("no built-in image named " + std::string(name));
}

}  // namespace

ImageForm imageFormFor(PlatformKind kind) {
    return kind == PlatformKind::Linux ? ImageForm::Gif : ImageForm::Png;
}

std::span<const BuiltinImage> builtinImages() {
    return kBuiltinImageTable;
}

BuiltinImageSet builtinImagesIn(ImageForm form) {
    // Filled by position: keep this order equal to the fields of BuiltinImageSet, because they
    // share one type and a swap would still compile.
    return {
        imageData("icon_path", form),
        imageData("logo_path", form),
        imageData("casesetup_path", form),
        imageData("processing_mode_path", form),
        imageData("keywordsettings_logo", form),
        imageData("archivesettings_logo", form),
        imageData("jsonsettings_logo", form),
        imageData("red_x", form),
    };
}

BuiltinImageSet builtinImagesFor(PlatformKind kind) {
    return builtinImagesIn(imageFormFor(kind));
}

}  // namespace tavrin
