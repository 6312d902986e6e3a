// The diacritic folding tables of the console code pages.
#pragma once

// The folding table of a code page: accented letters map to their base letter; identity for
// code pages without a table.
const unsigned char* foldingTable(unsigned codepage);
// Maps every byte to itself.
const unsigned char* identityTable();
