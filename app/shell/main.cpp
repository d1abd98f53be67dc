/**
 * @file main.cpp  Program entry
 */
#include "AppMain.h"

int main(int argc, char *argv[])
{
	return runOrkiv(argc, argv);
}
