// ScreenLayout: the colours and the fixed places of the workflow's screens.
#pragma once

namespace workflow {

// The standard PC text-mode colour numbers the screens use.
constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kWhite = 15;

// The wait message while the form is printed (columns 20 to 62), and the menu's question
// (columns 15 to 67, typing from 68).
constexpr int kWaitMessageRow = 12;
constexpr int kWaitMessageColumn = 20;
constexpr int kMenuRow = 12;
constexpr int kMenuColumn = 15;

// The data-entry pages: the heading on row 1, the first field of a page on row 6 and the next one
// two rows further down; the label from column 1, its colon in column 29, the answer from 30.
constexpr int kFieldsPerPage = 9;
constexpr int kFirstFieldRow = 6;
constexpr int kRowsPerField = 2;
constexpr int kColonColumn = 29;
constexpr int kAnswerColumn = 30;

// The screen row of field k (1 to 20): 6, 8, ... 22 on each page.
constexpr int FieldRow(int field) { return kFirstFieldRow + kRowsPerField * ((field - 1) % kFieldsPerPage); }

}  // namespace workflow
