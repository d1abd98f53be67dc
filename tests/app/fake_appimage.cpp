/**
 * @file fake_appimage.cpp  Stands for a new AppImage in the updater tests:
 * writes the arguments it was started with, one a line, to the file named
 * by ORKIV_FAKE_APPIMAGE_LOG. The test stamps the AppImage type-2 mark into
 * its ELF header.
 */
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
	const char *path = std::getenv("ORKIV_FAKE_APPIMAGE_LOG");
	if (!path)
		return 2;
	FILE *f = std::fopen(path, "w");
	if (!f)
		return 1;
	for (int i = 1; i < argc; ++i)
		std::fprintf(f, "%s\n", argv[i]);
	return std::fclose(f) == 0 ? 0 : 1;
}
