#include "display/format_rotation.h"

#include <string>

#include "display/display_format.h"
#include "support/file.h"

FormatRotation checkFormatRotation(std::string_view programDir, std::int16_t lastUsed) {
  FormatRotation rotation;
  bool gapSeen = false;
  NumberedFiles formats;
  if (!FileListNumbered(programDir, "VSFORMAT.", formats)) {
    rotation.searchFailure =
        Failure{"Error finding [" + displayFormatPath(programDir, 0) + "]", FileErrorCode()};
    return rotation;
  }
  for (std::int16_t number = 0; number <= 999; ++number) {
    const bool exists = formats.has(number);
    if (number == 0) {
      rotation.hasZero = exists;
    } else if (!exists && !gapSeen) {
      gapSeen = true;
      rotation.firstMissing = number;
    } else if (exists && gapSeen) {
      rotation.pastTheGap.push_back(number);
    }
    if (exists) rotation.present.push_back(number);
  }
  if (!gapSeen) rotation.firstMissing = 1000;
  rotation.next = chooseFormatNumber("", lastUsed, programDir);
  rotation.nextExists = FileExists(displayFormatPath(programDir, rotation.next));
  return rotation;
}
