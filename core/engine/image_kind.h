// The kinds of image the engine tells apart, recognised from a file's first bytes.
#pragma once
#include <cstddef>
#include <cstdint>

enum class ImageKind { kUnknown, kPng, kApng, kJpeg, kWebp };

// The kind from the first bytes (an animation still reads as PNG here); kUnknown for anything else.
ImageKind sniff_kind(const uint8_t* data, size_t size);

// "png", "apng", "jpeg", "webp" or "unknown".
const char* kind_name(ImageKind kind);
