// How many rows a record search reads in its own order before it turns to the search index.
//
// A text that most rows of a table hold ("example" in every e-mail address, most two-letter
// texts) makes the search index hand thousands of rows to the LIKE and to the sort, for five. So
// each search through the index first reads the first SEARCH_HEAD rows in its ORDER BY (through
// an index that keeps them in that order) and stops at the fifth its LIKE finds: five found there
// are the first five of all, in order. Only when fewer turn up does it read the search index, and
// then few rows hold the text. A text no row holds costs these rows on top of the index's answer.
export const SEARCH_HEAD = 100;
