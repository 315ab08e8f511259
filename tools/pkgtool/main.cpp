// pkgtool: builds, lists, extracts, signs and verifies firmware packages.
#include "burn_test_package.h"
#include "engine_items.h"
#include "storage_items.h"
#include "engine_library.h"
#include "pkgtool_lib.h"
#include "tagged_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "usage:\n"
    "  pkgtool build -o OUT.pkg [--codec rot|sub] [--version N] [--attr-a N] [--attr-b N]\n"
    "                [--header TEXT] [--name PACKAGE_NAME] [--sign-key PRIVATE.pem]\n"
    "                [--dir FOLDER] [--item NAME=FILE [--param N] [--gzip] [--gzip-after]\n"
    "                [--table-name TEXT]]... [--program NAME=ENTRY:TAG]... [--engine DORVAT.dll]\n"
    "      --engine adds the burn engine library as the item \"dorvat\" the burning tool takes out.\n"
    "      --dir adds every file of FOLDER (sorted by name) as an item named by its file name;\n"
    "      --param, --gzip, --gzip-after and --table-name apply to the item given just before.\n"
    "      --sign-key puts the key's public half into \"prevoke_item\" (added when missing) and\n"
    "      appends the signature. Numbers are decimal or 0x hexadecimal.\n"
    "      --program adds a test device program: an ELF file whose entry point ENTRY starts\n"
    "      with the text TAG, which names what the simulated device does when ENTRY is run.\n"
    "  pkgtool list PKG\n"
    "  pkgtool extract PKG OUTDIR [NAME...]   (files named by their string-table names)\n"
    "  pkgtool sign PKG PRIVATE.pem [-o OUT]  (appends the signature; in place without -o)\n"
    "  pkgtool verify PKG                     (exit 0 when the signature checks, else 1)\n"
    "  pkgtool genkey PRIVATE.pem PUBLIC.der\n"
    "  pkgtool imbr -o OUT [--extended] [--part NAME:FLAGS:START:LENGTH]...\n"
    "      writes a burn engine IMBR table file (four copies of a 512-byte record with 15\n"
    "      entries, or with --extended two copies of a 1024-byte record with 31); START and\n"
    "      LENGTH are 512-byte sectors; FLAGS bit 1 image in the package, bits 2-4 the kind.\n"
    "  pkgtool sparse RAW OUT [--block N]\n"
    "      writes RAW (whole blocks of N bytes, default 4096) as an Android sparse image: blocks of\n"
    "      one repeated word as fill chunks, zero blocks as don't-care chunks, the rest raw.\n"
    "  pkgtool fat OUT --size N [--sector N]\n"
    "      writes an empty FAT12 or FAT16 file system of N bytes (sectors of 512 or 4096 bytes)\n"
    "      for partitions with the FAT flag.\n"
    "  pkgtool firmware -o OUT.pkg [--engine DORVAT.dll]\n"
    "      writes a whole firmware for the simulated burn-mode device: its loader stage and a\n"
    "      full, verified burn of the main stage on MMC storage, with the burn engine (default:\n"
    "      dorvat.dll beside pkgtool).\n";

// Returns the exit code for a wrong command line, 2, so that callers can return the call itself. A
// null why prints the help alone.
int usage(const char *why) {
    if (why) std::fprintf(stderr, "pkgtool: %s\n", why);
    std::fputs(usage_text, stderr);
    return 2;
}

// Exit code 1 is for work that failed although the command line was understood.
int failure(const std::string &why) {
    std::fprintf(stderr, "pkgtool: %s\n", why.c_str());
    return 1;
}

// Base 0 lets strtoul go by the prefix: 16 and 0x10 are the same number, and 010 reads as 8. An
// empty text fails because end has not moved, and 12k because text is left over. The value goes to
// out only on success, so a default the caller put there survives a failure.
bool parse_number(const char *text, unsigned long max, unsigned long &out) {
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    unsigned long value = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value > max) return false;
    out = value;
    return true;
}

// Takes the bytes as they are, with no line-end conversion, and leaves out unchanged when the file
// cannot be read.
bool read_text_file(const std::string &path, std::string &out) {
    pkgtool::bytes data;
    if (!pkgtool::read_file(path, data)) return false;
    out.assign(data.begin(), data.end());
    return true;
}

// Works through the arguments from left to right and collects everything in spec. Items keep the
// order in which the command line gives them, and their files are read at once, so an unreadable
// one stops the build before anything is written. The output comes from the single
// make_package_file call at the end.
int build(int argc, char **argv) {
    pkgtool::package_spec spec;
    std::string out_path, key_path;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the value of the current option. It moves the loop's own i,
        // so the value is not looked at again as an option; a value may therefore begin with a
        // dash. Returns false when the option is the last argument.
        auto value = [&](const char *&v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        const char *v = nullptr;
        unsigned long n = 0;
        if (arg == "-o") {
            if (!value(v)) return usage("-o needs a file");
            out_path = v;
        } else if (arg == "--codec") {
            if (!value(v)) return usage("--codec needs rot or sub");
            if (std::strcmp(v, "rot") == 0)
                spec.codec = pkgtool::codec_kind::rotation;
            else if (std::strcmp(v, "sub") == 0)
                spec.codec = pkgtool::codec_kind::substitution;
            else
                return usage("--codec needs rot or sub");
        } else if (arg == "--version" || arg == "--attr-a" || arg == "--attr-b") {
            // The limits match the fields, 32 bits for the version and 16 for the attributes, so
            // the casts below lose nothing.
            unsigned long max = arg == "--version" ? 0xFFFFFFFFul : 0xFFFFul;
            if (!value(v) || !parse_number(v, max, n)) return usage((arg + " needs a number").c_str());
            if (arg == "--version") spec.version = static_cast<uint32_t>(n);
            if (arg == "--attr-a") spec.attr_a = static_cast<uint16_t>(n);
            if (arg == "--attr-b") spec.attr_b = static_cast<uint16_t>(n);
        } else if (arg == "--header") {
            if (!value(v)) return usage("--header needs a text");
            spec.header_text = v;
        } else if (arg == "--name") {
            if (!value(v)) return usage("--name needs a text");
            spec.package_name = v;
        } else if (arg == "--sign-key") {
            if (!value(v)) return usage("--sign-key needs a file");
            key_path = v;
        } else if (arg == "--dir") {
            if (!value(v)) return usage("--dir needs a folder");
            std::vector<std::filesystem::path> files;
            std::error_code ec;
            // With the error code, a folder that cannot be opened gives an empty loop and is
            // reported after it, instead of throwing. Subfolders are not entered, and only regular
            // files are taken.
            for (const auto &entry : std::filesystem::directory_iterator(v, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            if (ec) return failure(std::string("cannot read folder ") + v);
            // The directory is listed in no defined order; sorting gives the same item order, and
            // so the same package layout, on each run.
            std::sort(files.begin(), files.end());
            for (const auto &file : files) {
                pkgtool::item_spec item;
                item.name = file.filename().string();
                if (!pkgtool::read_file(file.string(), item.data)) return failure("cannot read " + file.string());
                spec.items.push_back(std::move(item));
            }
        } else if (arg == "--item") {
            if (!value(v)) return usage("--item needs NAME=FILE");
            // Splits at the first equals sign, so the file path may hold more of them. With eq
            // equal to v the name would be empty.
            const char *eq = std::strchr(v, '=');
            if (!eq || eq == v) return usage("--item needs NAME=FILE");
            pkgtool::item_spec item;
            item.name.assign(v, eq);
            if (!pkgtool::read_file(eq + 1, item.data)) return failure(std::string("cannot read ") + (eq + 1));
            spec.items.push_back(std::move(item));
        } else if (arg == "--engine") {
            if (!value(v)) return usage("--engine needs the engine library (dorvat.dll)");
            pkgtool::item_spec item;
            std::string error;
            // The engine item joins the list like any other, so --param and the other item options
            // can follow it.
            if (!pkgtool::engine_item_from_file(v, item, &error)) return failure(error);
            spec.items.push_back(std::move(item));
        } else if (arg == "--program") {
            if (!value(v)) return usage("--program needs NAME=ENTRY:TAG");
            // The colon is looked for only behind the equals sign, and the first one ends the
            // number. For boot=0x1000:a:b the name is boot, the entry 4096 and the tag a:b.
            const char *eq = std::strchr(v, '=');
            const char *colon = eq ? std::strchr(eq, ':') : nullptr;
            if (!eq || eq == v || !colon) return usage("--program needs NAME=ENTRY:TAG");
            // The copy ends the number at the colon, since parse_number refuses text left behind
            // it. The temporary string lives until the call has returned.
            if (!parse_number(std::string(eq + 1, colon).c_str(), 0xFFFFFFFFul, n) || n == 0)
                return usage("--program needs a non-zero ENTRY address");
            spec.items.push_back(pkgtool::tagged_program_item(std::string(v, eq), static_cast<uint32_t>(n), colon + 1));
        } else if (arg == "--param" || arg == "--gzip" || arg == "--gzip-after" || arg == "--table-name") {
            // These options change the item added last. After --dir that is the last file in
            // sorted order, not the whole folder; after an empty folder it is whatever item came
            // before, if there is one.
            if (spec.items.empty()) return usage((arg + " must follow an item").c_str());
            pkgtool::item_spec &item = spec.items.back();
            if (arg == "--param") {
                // The parameter has to fit the low four bits of the codec word, where store puts
                // it.
                if (!value(v) || !parse_number(v, 15, n)) return usage("--param needs a number from 0 to 15");
                item.param = static_cast<uint32_t>(n);
            } else if (arg == "--gzip") {
                item.gzip = true;
            } else if (arg == "--gzip-after") {
                // Sets both flags, because the later decoding only has a meaning for a compressed
                // item; --gzip need not be given as well.
                item.gzip = item.gzip_decode_after = true;
            } else {
                if (!value(v)) return usage("--table-name needs a text");
                // Changes only the string-table name. The name in the item's record stays, and
                // that is the one extract compares with its NAME arguments.
                item.table_name = v;
            }
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (out_path.empty()) return usage("build needs -o OUT");
    std::string error, private_pem;
    if (!key_path.empty() && !read_text_file(key_path, private_pem)) return failure("cannot read " + key_path);
    // An empty key text would reach make_package_file looking just like a build without
    // --sign-key, so it is stopped here.
    if (!key_path.empty() && private_pem.empty()) return failure(key_path + " is empty");
    // spec is moved from, so nothing may use it after this call.
    if (!pkgtool::make_package_file(std::move(spec), out_path, private_pem, &error)) return failure(error);
    return 0;
}

// Reads and parses a package for list and extract. Both ways of failing fill error, so the callers
// can print it without a check.
bool load(const char *path, pkgtool::bytes &package, pkgtool::package_info &info, std::string &error) {
    if (!pkgtool::read_file(path, package)) {
        error = std::string("cannot read ") + path;
        return false;
    }
    return pkgtool::read_package(package, info, &error);
}

int list(int argc, char **argv) {
    if (argc != 1) return usage("list needs PKG");
    pkgtool::bytes package;
    pkgtool::package_info info;
    std::string error;
    if (!load(argv[0], package, info, error)) return failure(error);
    std::printf("version 0x%08X attr_a %u attr_b %u header \"%s\" name \"%s\" items %zu\n", info.version, info.attr_a,
                info.attr_b, info.header_text.c_str(), info.package_name.c_str(), info.items.size());
    for (size_t i = 0; i < info.items.size(); ++i) {
        const pkgtool::item_info &item = info.items[i];
        // The offset shown counts from the start of the file, because the record's own offset
        // counts from data_base. The codec word is printed whole, with the gzip flags above its
        // four key bits.
        std::printf("%zu %s \"%s\" codec 0x%X hash 0x%08X file_len %llu item_len %llu offset 0x%llX\n", i,
                    item.name.c_str(), item.table_name.c_str(), item.codec, item.hash,
                    static_cast<unsigned long long>(item.file_len), static_cast<unsigned long long>(item.item_len),
                    static_cast<unsigned long long>(info.data_base + item.data_offset));
    }
    return 0;
}

// Items are unpacked and written one at a time in package order, so a failure leaves the files
// before it in OUTDIR. Files that already exist there under the same names are overwritten.
int extract(int argc, char **argv) {
    if (argc < 2) return usage("extract needs PKG OUTDIR");
    pkgtool::bytes package;
    pkgtool::package_info info;
    std::string error;
    if (!load(argv[0], package, info, error)) return failure(error);
    // With no NAME arguments the range is empty, and the loop then takes all items.
    std::vector<std::string> wanted(argv + 2, argv + argc);
    std::filesystem::create_directories(argv[1]);
    for (size_t i = 0; i < info.items.size(); ++i) {
        const pkgtool::item_info &item = info.items[i];
        // The comparison is with the name in the item record, while the file is named by the
        // string table; the two differ when the package was built with --table-name.
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), item.name) == wanted.end()) continue;
        // The name comes out of the package and is joined to OUTDIR below. One with a slash, or
        // one that is a dot name, would stand for another folder and not for a file in OUTDIR.
        if (item.table_name.find('/') != std::string::npos || item.table_name == "." || item.table_name == "..")
            return failure("item name \"" + item.table_name + "\" is not a file name");
        pkgtool::bytes plain;
        if (!pkgtool::extract_item(package, info, i, plain, &error)) return failure(error);
        std::string path = std::string(argv[1]) + "/" + item.table_name;
        if (!pkgtool::write_file(path, plain)) return failure("cannot write " + path);
    }
    return 0;
}

// The signature is added to the copy in memory, and the file is written only after that has
// worked. Signing in place therefore leaves the package untouched when the key cannot be read or
// the signing fails.
int sign(int argc, char **argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "-o") == 0))
        return usage("sign needs PKG PRIVATE.pem [-o OUT]");
    pkgtool::bytes package;
    std::string private_pem, error;
    if (!pkgtool::read_file(argv[0], package)) return failure(std::string("cannot read ") + argv[0]);
    if (!read_text_file(argv[1], private_pem)) return failure(std::string("cannot read ") + argv[1]);
    if (!pkgtool::sign_package(package, private_pem, &error)) return failure(error);
    const char *out = argc == 4 ? argv[3] : argv[0];
    if (!pkgtool::write_file(out, package)) return failure(std::string("cannot write ") + out);
    return 0;
}

// An unreadable package gives exit code 1 just as a signature that does not check; the text on
// stderr tells the two apart. Wrong arguments give 2.
int verify(int argc, char **argv) {
    if (argc != 1) return usage("verify needs PKG");
    pkgtool::bytes package;
    std::string error;
    if (!pkgtool::read_file(argv[0], package)) return failure(std::string("cannot read ") + argv[0]);
    if (!pkgtool::verify_package(package, &error)) return failure(error);
    std::printf("signature good\n");
    return 0;
}

// Both halves exist in memory before either file is written, so a failed generation leaves no file
// behind. If the second write fails, the private key file is already there.
int genkey(int argc, char **argv) {
    if (argc != 2) return usage("genkey needs PRIVATE.pem PUBLIC.der");
    std::string private_pem, error;
    pkgtool::bytes public_der;
    if (!pkgtool::generate_key_pair(private_pem, public_der, &error)) return failure(error);
    if (!pkgtool::write_file(argv[0], pkgtool::bytes(private_pem.begin(), private_pem.end())))
        return failure(std::string("cannot write ") + argv[0]);
    if (!pkgtool::write_file(argv[1], public_der)) return failure(std::string("cannot write ") + argv[1]);
    return 0;
}

// NAME:FLAGS:START:LENGTH
bool parse_part(const std::string &text, pkgtool::imbr_part &part) {
    // Each search starts behind the colon found before, and a miss is passed along, so testing c
    // alone finds fewer than three colons; the last search refuses a fourth. In boot:1:0x800:64
    // the colons are at 4, 6 and 12, which gives flags 1, start 2048 and length 64.
    size_t a = text.find(':');
    size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    size_t c = b == std::string::npos ? b : text.find(':', b + 1);
    if (c == std::string::npos || text.find(':', c + 1) != std::string::npos) return false;
    part.name = text.substr(0, a);
    unsigned long flags = 0, start = 0, length = 0;
    // part.name is already set when this fails, so a caller must drop the part on false, as imbr
    // does. An empty number, as in boot::0:64, is refused by parse_number.
    if (part.name.empty() || part.name.size() > 11 ||
        !parse_number(text.substr(a + 1, b - a - 1).c_str(), 0xFFFFFFFFul, flags) ||
        !parse_number(text.substr(b + 1, c - b - 1).c_str(), 0xFFFFFFFFul, start) ||
        !parse_number(text.substr(c + 1).c_str(), 0xFFFFFFFFul, length))
        return false;
    part.flags = static_cast<uint32_t>(flags);
    part.start = static_cast<uint32_t>(start);
    part.length = static_cast<uint32_t>(length);
    return true;
}

int imbr(int argc, char **argv) {
    pkgtool::imbr_table table;
    std::string out_path;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // A -o or --part that is the last argument has no value, matches no branch and ends as an
        // unknown argument.
        if (arg == "-o" && i + 1 < argc) {
            out_path = argv[++i];
        } else if (arg == "--extended") {
            table.extended = true;
        } else if (arg == "--part" && i + 1 < argc) {
            pkgtool::imbr_part part;
            if (!parse_part(argv[++i], part))
                return usage("--part needs NAME:FLAGS:START:LENGTH (name of 1 to 11 characters)");
            table.parts.push_back(part);
        } else {
            return usage(("unknown imbr argument " + arg).c_str());
        }
    }
    if (out_path.empty()) return usage("imbr needs -o OUT");
    // Counted after the loop because --extended may come behind the --part options and raises the
    // limit from 15 to 31.
    if (table.parts.size() > (table.extended ? 31u : 15u)) return failure("more partitions than the record holds");
    if (!pkgtool::write_file(out_path, pkgtool::imbr_file(table))) return failure("cannot write " + out_path);
    return 0;
}

int sparse(int argc, char **argv) {
    if (argc != 2 && argc != 4) return usage("sparse needs RAW OUT [--block N]");
    unsigned long block = 4096;
    // The block size may be at most 2^20. It has to be a multiple of 4 because fill chunks repeat
    // a 32-bit word, and zero must be refused here since the raw size is divided by it below.
    if (argc == 4 && (std::strcmp(argv[2], "--block") != 0 || !parse_number(argv[3], 1u << 20, block) || block == 0 ||
                      block % 4 != 0))
        return usage("--block needs a non-zero multiple of 4");
    pkgtool::bytes raw;
    if (!pkgtool::read_file(argv[0], raw)) return failure(std::string("cannot read ") + argv[0]);
    // For example, 10000 bytes in blocks of 4096 leave 1808 over and are refused. An empty file
    // counts as zero blocks and passes.
    if (raw.size() % block != 0) return failure("the raw image is not a whole number of blocks");
    if (!pkgtool::write_file(argv[1], pkgtool::sparse_image(raw, static_cast<uint32_t>(block))))
        return failure(std::string("cannot write ") + argv[1]);
    return 0;
}

// OUT has to come first, so the options start at index 1. The size starts at 0 so that a missing
// --size is caught by the lower limit at the end.
int fat(int argc, char **argv) {
    unsigned long size = 0, sector = 512;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The value is checked at i + 1, and i moves on only when it is good. A missing, malformed
        // or too large value therefore falls through to the last branch, whose message covers both
        // unknown and wrong arguments. The limit of 2^31 keeps the size within 32 bits for the
        // cast below.
        if (arg == "--size" && i + 1 < argc && parse_number(argv[i + 1], 1ul << 31, size))
            ++i;
        else if (arg == "--sector" && i + 1 < argc && parse_number(argv[i + 1], 4096, sector) &&
                 (sector == 512 || sector == 4096))
            ++i;
        else
            return usage(("unknown or wrong fat argument " + arg).c_str());
    }
    // argc is tested before argv[0] is used as the output path.
    if (argc < 1 || size < 65536) return usage("fat needs OUT --size N (at least 65536)");
    if (!pkgtool::write_file(argv[0], pkgtool::fat_image(static_cast<uint32_t>(size), static_cast<uint32_t>(sector))))
        return failure(std::string("cannot write ") + argv[0]);
    return 0;
}

}  // namespace

// Options come in pairs of name and value, so the loop steps by two and does not look at a single
// argument left at the end. The check for an odd count after the loop catches that one.
int firmware(int argc, char **argv) {
    burn_test_package::package_s spec;
    spec.main_items = true;
    std::string out_path;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "-o") == 0) {
            out_path = argv[i + 1];
        } else if (std::strcmp(argv[i], "--engine") == 0) {
            spec.engine_path = argv[i + 1];
        } else {
            return usage((std::string("unknown firmware option ") + argv[i]).c_str());
        }
    }
    if (out_path.empty() || argc % 2 != 0) return usage("firmware needs -o OUT.pkg [--engine DORVAT.dll]");
    std::string error;
    if (!burn_test_package::write_package(out_path, spec, error)) return failure(out_path + ": " + error);
    return 0;
}

// Hands over to the command named by the first argument and returns its result as the exit code: 0
// for done, 1 for failed, 2 for wrong usage.
int main(int argc, char **argv) {
    if (argc < 2) return usage(nullptr);
    std::string command = argv[1];
    int rest = argc - 2;
    // The commands get only what follows their name, so argv[0] inside them is their first
    // argument and not the program.
    char **args = argv + 2;
    if (command == "build") return build(rest, args);
    if (command == "list") return list(rest, args);
    if (command == "extract") return extract(rest, args);
    if (command == "sign") return sign(rest, args);
    if (command == "verify") return verify(rest, args);
    if (command == "genkey") return genkey(rest, args);
    if (command == "imbr") return imbr(rest, args);
    if (command == "sparse") return sparse(rest, args);
    if (command == "fat") return fat(rest, args);
    if (command == "firmware") return firmware(rest, args);
    return usage(("unknown command " + command).c_str());
}
