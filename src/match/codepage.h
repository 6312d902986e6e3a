// The console code page and the diacritic folding table that belongs to it.
#pragma once

// QOPCODEPAGE when it holds a number from 1 to 65533, else the locale's codeset, else 437.
unsigned query_con_codepage();
// The folding table of a code page: accented letters map to their base letter; identity for
// code pages without a table.
const unsigned char* foldingTable(unsigned codepage);
// Maps every byte to itself.
const unsigned char* identityTable();
