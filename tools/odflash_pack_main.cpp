// odflash-pack: builds, lists, verifies and extracts firmware packages.
#include "tools/pack_tool.h"

int main(int argc, char** argv) { return odflash::pack::RunPackTool(argc, argv); }
