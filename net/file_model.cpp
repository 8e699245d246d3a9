#include "net/file_model.h"

PATH_INFO::PATH_INFO() = default;
PATH_INFO::~PATH_INFO() = default;

FILEBASE_INFO::FILEBASE_INFO(int32_t itemKind) : kind(itemKind) {}
FILEBASE_INFO::~FILEBASE_INFO() = default;

FILE_INFO::FILE_INFO() : FILEBASE_INFO(FileKind_File) {}
FILE_INFO::~FILE_INFO() = default;

FOLDER_INFO::FOLDER_INFO() : FILEBASE_INFO(FileKind_Folder) {}
FOLDER_INFO::~FOLDER_INFO() = default;
