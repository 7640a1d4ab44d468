// The same-stream check on Windows, by the file ids of the two handles.
#include "system.h"

#include <cstring>
#include <windows.h>

namespace {

// Whether the two handles are one file (or one pipe) as the file system names it: by the volume's
// serial number and the file's id. FileIdInfo (Windows 8 and later) gives the 128-bit id that
// ReFS needs; the older call's 64-bit file index is asked where it fails. Under Wine the older
// call fails on the standard handles that a Linux parent passed, and FileIdInfo works: its id is
// then the inode. A handle that cannot be asked about is taken to be another stream.
bool same_file(HANDLE first, HANDLE second) {
  FILE_ID_INFO first_id{};
  FILE_ID_INFO second_id{};
  if (GetFileInformationByHandleEx(first, FileIdInfo, &first_id, sizeof first_id) &&
      GetFileInformationByHandleEx(second, FileIdInfo, &second_id, sizeof second_id))
    return first_id.VolumeSerialNumber == second_id.VolumeSerialNumber &&
           std::memcmp(&first_id.FileId, &second_id.FileId, sizeof first_id.FileId) == 0;
  BY_HANDLE_FILE_INFORMATION first_file{};
  BY_HANDLE_FILE_INFORMATION second_file{};
  return GetFileInformationByHandle(first, &first_file) &&
         GetFileInformationByHandle(second, &second_file) &&
         first_file.dwVolumeSerialNumber == second_file.dwVolumeSerialNumber &&
         first_file.nFileIndexHigh == second_file.nFileIndexHigh &&
         first_file.nFileIndexLow == second_file.nFileIndexLow;
}

} // namespace

// A console reads back nothing that is written to it, and Windows' own pipes carry bytes one way
// only, so only a disk file, or a pipe that a POSIX parent under Wine made of one FIFO, can be
// both ends.
std::string_view same_stream() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const DWORD type = GetFileType(in);
  if (type != GetFileType(out) || !same_file(in, out))
    return {};
  if (type == FILE_TYPE_DISK)
    return same_file_message;
  if (type == FILE_TYPE_PIPE)
    return same_pipe_message;
  return {};
}
