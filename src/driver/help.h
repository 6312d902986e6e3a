// The fixed texts: usage, version, licence.
#pragma once

void printUsage();
void printVersion();
void printLicense();
