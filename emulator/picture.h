#pragma once
// Pictures of the emulator: generated seed pictures and the scaled copies it
// serves as icons.
#include <string>
#include <vector>

namespace emu {

// A generated picture of w x h (JPEG, or PNG when png is set); the same
// arguments always give the same bytes, kept for the process.
const std::string& MakePicture(int w, int h, int seed, bool png);
// Grey pixels (one byte each, w x h) as a JPEG of the given quality.
std::string GreyJpeg(const std::vector<unsigned char>& pixels, int w, int h, int quality);
// The stored picture fitted into a box x box square (never enlarged), as
// JPEG; false when the bytes are no picture. A picture already inside the
// box comes back unchanged.
bool ScalePicture(const std::string& bytes, int box, std::string* out);
// The small picture served as the icon of every video.
const std::string& VideoIcon();
// Box of an icon class ("small", "medium", "large", "max600"; 0 for others).
int IconBox(const std::string& size_class);

}  // namespace emu
