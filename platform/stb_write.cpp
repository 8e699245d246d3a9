// The BMP, JPEG and PNG writers the image codec calls, in a file of their
// own: compiled optimised and without a sanitizer's checks in every build
// (see CMakeLists.txt). Their compression compares byte by byte; checked,
// one screenshot of a journey took seconds.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
