#include "torvex_file_builder.h"

#include "torvex_log.h"
#include "winxx_file_io.h"

bool EndFile(file_builder *Builder, char const *Path) {
  if (!Builder || !Path) {
    LogParameterCheck(FileWritingLogOrigin);
    AbandonFile(Builder);
    return false;
  }
  // The old file at Path stays until the new one is complete beside it.
  file_writer *Writer = CreateReplacingFileWriter(Path);
  if (!Writer) {
    AbandonFile(Builder);
    return false;
  }
  bool Written = EndFileToWriter(Builder, Writer);
  return FinishReplacingFileWriter(Writer, Written) && Written;
}
