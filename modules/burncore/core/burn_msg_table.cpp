// The engine's message table: status, error and running rows, each text in code page 936
// (GBK). The English texts are ASCII apart from the full-width comma (0xA3 0xAC) of rows 96 and
// 213. Leading and trailing blanks are part of the texts.
#include "burn_msg.h"

namespace {

// clang-format off
const burn_msg_row status_rows[] = {
    {0, " \xC1""\xBF""\xB2""\xFA""\xB3""\xC9""\xB9""\xA6""     ", " Burn execute successs"},
    {16, " \xD5""\xFD""\xD4""\xDA""\xC1""\xBF""\xB2""\xFA""     ", " STEP                 "},
    {32, " \xB4""\xED""\xCE""\xF3""         ", " ERROR                "},
    {48, " \xBE""\xAF""\xB8""\xE6""         ", " WARN                 "},
    {64, " dorvat \xB3""\xF5""\xCA""\xBC""\xBB""\xAF"" ", " DORVAT init       "},
    {80, " \xD5""\xFD""\xD4""\xDA""\xC1""\xBF""\xB2""\xFA""\xD6""\xD0""   ", " Burn running     "},
    {96, "\xC9""\xD5""\xD0""\xB4""\xCD""\xEA""\xB3""\xC9""\xA3""\xAC""\xC7""\xEB""\xD2""\xC6""\xB3""\xF6""\xBD""\xE9""\xD6""\xCA", " Successs\xA3""\xAC""please remove the medium"},
    {112, "\xB5""\xC8""\xB4""\xFD""\xB7""\xC5""\xC8""\xEB""\xBD""\xE9""\xD6""\xCA", " Wait to put the medium"},
};
// clang-format on

// clang-format off
const burn_msg_row error_rows[] = {
    {300, " \xBC""\xD3""\xD4""\xD8""dll\xCA""\xA7""\xB0""\xDC""       ", " load dll failed       "},
    {301, " \xD0""\xB6""\xD4""\xD8""dll\xCA""\xA7""\xB0""\xDC""       ", " upload dll failed       "},
    {101, " \xB4""\xF2""\xBF""\xAA""pkg\xCA""\xA7""\xB0""\xDC""       ", " open pkg failed       "},
    {102, " \xB9""\xD8""\xB1""\xD5""pkg\xCA""\xA7""\xB0""\xDC""       ", " close pkg failed      "},
    {103, " \xB4""\xF2""\xBF""\xAA""\xC9""\xE8""\xB1""\xB8""\xCA""\xA7""\xB0""\xDC""      ", " open  dev failed      "},
    {104, " \xB9""\xD8""\xB1""\xD5""\xC9""\xE8""\xB1""\xB8""\xCA""\xA7""\xB0""\xDC""      ", " close dev failed      "},
    {105, " CFG\xBD""\xE2""\xCE""\xF6""\xB3""\xF6""\xB4""\xED""       ", " parse CFG error       "},
    {106, " IMBR\xBD""\xE2""\xCE""\xF6""\xB3""\xF6""\xB4""\xED""      ", " parse IMBR error      "},
    {107, " IMBR\xCA""\xFD""\xBE""\xDD""\xB3""\xF6""\xB4""\xED""      ", " check IMBR error      "},
    {201, " \xC9""\xD5""\xD0""\xB4""prevoke\xCA""\xA7""\xB0""\xDC""   ", " down prevoke faild    "},
    {202, " \xC9""\xD5""\xD0""\xB4""tailgon\xCA""\xA7""\xB0""\xDC""    ", " down tailgon failed    "},
    {203, " \xC9""\xD5""\xD0""\xB4""IMBR\xCA""\xA7""\xB0""\xDC""\x09""  ", " down IMBR faild\x09""     "},
    {204, " \xC9""\xD5""\xD0""\xB4""\xB7""\xD6""\xC7""\xF8""\xCA""\xFD""\xBE""\xDD""\xB3""\xF6""\xB4""\xED""  ", " down partition failed "},
    {210, " pol \xB4""\xA6""\xC0""\xED""\xB3""\xF6""\xB4""\xED""      ", " pol err               "},
    {211, " pom \xB4""\xA6""\xC0""\xED""\xB3""\xF6""\xB4""\xED""      ", " pom err               "},
    {108, " \xCA""\xFD""\xBE""\xDD""\xB4""\xAB""\xCA""\xE4""\xD2""\xEC""\xB3""\xA3""      ", " pom xfer error        "},
    {205, " \xC9""\xA8""\xC3""\xE8""\xBD""\xE9""\xD6""\xCA""\xCA""\xA7""\xB0""\xDC""      ", " scan storage failed   "},
    {206, " \xCA""\xFD""\xBE""\xDD""\xD0""\xA3""\xD1""\xE9""\xCA""\xA7""\xB0""\xDC""      ", " verify data failed   "},
    {207, " \xB3""\xF5""\xCA""\xBC""\xBB""\xAF""\xCF""\xB5""\xCD""\xB3""\xCA""\xA7""\xB0""\xDC""      ", " init system failed   "},
    {208, " \xB8""\xF1""\xCA""\xBD""\xBB""\xAF""\xCA""\xA7""\xB0""\xDC""      ", " format device failed   "},
    {209, " \xB9""\xCC""\xBC""\xFE""\xB8""\xF1""\xCA""\xBD""\xB4""\xED""\xCE""\xF3""      ", " pkg style error   "},
    {212, " \xBD""\xE9""\xD6""\xCA""\xC0""\xE0""\xD0""\xCD""\xB2""\xBB""\xC6""\xA5""\xC5""\xE4""      ", " storage type nor correct   "},
    {213, " \xCE""\xB4""\xC9""\xA8""\xC3""\xE8""\xB5""\xBD""\xBD""\xE9""\xD6""\xCA""\xC0""\xE0""\xD0""\xCD""      ", " storage type not scanned\xA3""\xAC""is 0xFF   "},
    {215, " \xBB""\xF1""\xC8""\xA1""spnd\xC8""\xDD""\xC1""\xBF""\xCA""\xA7""\xB0""\xDC""      ", " get spi nand cap error   "},
    {216, " \xB4""\xD3""\xB9""\xCC""\xBC""\xFE""\xB0""\xFC""\xBB""\xF1""\xC8""\xA1""item\xCA""\xA7""\xB0""\xDC""      ", " get item failed form pkg   "},
    {217, " \xB7""\xD6""\xC7""\xF8""\xB1""\xED""\xC5""\xE4""\xD6""\xC3""item\xD0""\xA1""\xD3""\xDA""\xB6""\xD4""\xD3""\xA6""\xBE""\xB5""\xCF""\xF1""      ", " partition table item configuration is too small   "},
    {218, " \xCA""\xD7""\xB7""\xD6""\xC7""\xF8""\xD0""\xA3""\xD1""\xE9""\xCA""\xA7""\xB0""\xDC""      ", " first partition verify error   "},
};
// clang-format on

// clang-format off
const burn_msg_row run_rows[] = {
    {501, " \xD5""\xFD""\xD4""\xDA""\xC1""\xBF""\xB2""\xFA""\xD6""\xD0"" ", " Burn running   "},
    {502, " \xD5""\xFD""\xD4""\xDA""\xC9""\xA8""\xC3""\xE8""\xBD""\xE9""\xD6""\xCA""\xD6""\xD0""  ", " scanning storage  "},
    {503, " \xD5""\xFD""\xD4""\xDA""\xB8""\xF1""\xCA""\xBD""\xBB""\xAF""\xD6""\xD0""  ", " formatting   "},
    {504, " \xD5""\xFD""\xD4""\xDA""\xD0""\xA3""\xD1""\xE9""\xD6""\xD0""  ", " verifying     "},
};
// clang-format on

}  // namespace

// The arrays sit in this file's unnamed namespace, so burn_msg_find and send_msg_test reach them
// through this function. It returns the constant array itself, not a copy: the pointer stays valid
// for the whole run, must not be freed and can be read from several threads without a lock. The
// counts come from sizeof, so an added row is picked up by the lookups and the test walk with no
// number to keep in step. count is written unchecked and must not be NULL.
const burn_msg_row *burn_msg_rows(burn_msg_group group, int *count) {
    switch (group) {
    // Eight rows: 8224 bytes divided by the 1028 of one row. The codes are burn_msg_type values,
    // so send_msg_info finds its text by message type. Order matters to send_msg_test: row 16
    // stands just before row 32, so the error messages of that walk carry the Step of 90 that the
    // progress values left behind.
    case BURN_MSG_STATUS: *count = (int)(sizeof status_rows / sizeof status_rows[0]); return status_rows;
    // There is one row for each burn_err_code value, but not in sorted order: 300 and 301 come
    // first and 108 follows 211. A lookup therefore has to compare row by row, and sorting the
    // table would change the order in which send_msg_test shows the errors. Code 214 has no row,
    // so get_err_str fails for it.
    case BURN_MSG_ERROR: *count = (int)(sizeof error_rows / sizeof error_rows[0]); return error_rows;
    // Codes 501 to 504. Their texts go out under MsgType 80, whose own text is in the status
    // group, so rewording status row 80 does not change what send_run_msg sends.
    case BURN_MSG_RUN: *count = (int)(sizeof run_rows / sizeof run_rows[0]); return run_rows;
    }
    *count = 0;
    // Reached with a value outside the three enumerators, such as one cast from an integer. The
    // two results belong together: with a count of 0 the loop of burn_msg_find ends before it
    // touches the NULL array, and the lookup reports a missing row.
    return NULL;
}
