/* The floor of Ostrel for Linux's report, for bench/ostrel_native.sh (built
 * by it, never shipped): for each file, the least a report of it must do,
 * defined by the file alone. It takes the file's facts (statx), opens it,
 * reads the headers and section table in one read (the first 4 KiB, or up to
 * the section table's end when that lies further), the resource directory's
 * span in one read (4 KiB from its root, as far as the resource section's
 * raw data goes), walks the version resource's type, name and first language
 * entry there (a further read only where an entry lies past that span) and
 * reads the version data in one read, then writes the given number of bytes
 * in one write and closes the file. No bounds beyond what keeps it from
 * reading outside its buffers, no parse of the block, no text.
 *
 *   ostrel_native_floor LIST          LIST: lines "BYTES<TAB>PATH"
 *   ostrel_native_floor BYTES PATH    one file, as a run of ostrel over one file
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define SPAN 4096

static unsigned char headers[SPAN + 96 * 40 + 4096];
static unsigned char directory[SPAN];
static unsigned char data[0x10000 + 4];
static char output[1 << 20];

static uint32_t u16(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t u32(const unsigned char *p) { return u16(p) | u16(p + 2) << 16; }

struct resources {
    int fd;
    uint64_t file_offset; /* of the resource root */
    uint64_t size;        /* raw bytes from the root on */
    uint64_t span;        /* bytes of directory[] read */
};

/* 16 bytes at offset from the root: from the span, else read on their own. */
static const unsigned char *at(struct resources *r, uint64_t offset, unsigned char *spare)
{
    if (offset + 16 <= r->span)
        return directory + offset;
    if (offset + 16 > r->size || pread(r->fd, spare, 16, (off_t)(r->file_offset + offset)) != 16)
        return NULL;
    return spare;
}

/* The target of entry id of the directory at offset (the first entry when id
 * is 0xFFFFFFFF), the directory bit dropped; 0 when none. */
static uint64_t find(struct resources *r, uint64_t offset, uint32_t id)
{
    unsigned char spare[16];
    const unsigned char *header = at(r, offset, spare);
    if (header == NULL)
        return 0;
    uint32_t count = u16(header + 12) + u16(header + 14);
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
        unsigned char entrySpare[16];
        const unsigned char *entry = at(r, offset + 16 + 8 * (uint64_t)i, entrySpare);
        if (entry == NULL)
            return 0;
        if (id == 0xFFFFFFFF || u32(entry) == id)
            return u32(entry + 4) & 0x7FFFFFFF;
    }
    return 0;
}

static size_t report(const char *path)
{
    struct statx facts;
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &facts) != 0)
        return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    size_t version = 0;
    ssize_t got = pread(fd, headers, SPAN, 0);
    if (got >= 64 && u16(headers) == 0x5A4D) {
        uint32_t nt = u32(headers + 60);
        if (nt < SPAN - 24 && u32(headers + nt) == 0x4550) {
            uint32_t sections = u16(headers + nt + 6);
            uint64_t table = nt + 24 + u16(headers + nt + 20);
            uint64_t tableEnd = table + 40 * (uint64_t)(sections > 96 ? 96 : sections);
            if (tableEnd > (uint64_t)got && tableEnd <= sizeof headers)
                got = pread(fd, headers, tableEnd, 0);
            const unsigned char *optional = headers + nt + 24;
            uint32_t magic = u16(optional);
            uint64_t field = magic == 0x20B ? 112 + 16 : 96 + 16;
            uint32_t rva = nt + 24 + field + 8 <= (uint64_t)got ? u32(optional + field) : 0;
            struct resources r = {fd, 0, 0, 0};
            uint32_t base = 0;
            for (uint32_t i = 0; rva != 0 && i < sections && table + 40 * (uint64_t)(i + 1) <= (uint64_t)got; ++i) {
                const unsigned char *s = headers + table + 40 * i;
                if (rva >= u32(s + 12) && rva - u32(s + 12) < u32(s + 16)) {
                    base = u32(s + 12);
                    r.file_offset = u32(s + 20) + (rva - base);
                    r.size = u32(s + 16) - (rva - base);
                    break;
                }
            }
            if (r.size != 0) {
                ssize_t span = pread(fd, directory, r.size < SPAN ? r.size : SPAN, (off_t)r.file_offset);
                r.span = span > 0 ? (uint64_t)span : 0;
                uint64_t names = find(&r, 0, 16);
                uint64_t languages = names ? find(&r, names, 1) : 0;
                uint64_t entry = languages ? find(&r, languages, 0xFFFFFFFF) : 0;
                unsigned char spare[16];
                const unsigned char *dataEntry = entry ? at(&r, entry, spare) : NULL;
                if (dataEntry != NULL) {
                    uint64_t size = u32(dataEntry + 4);
                    uint64_t offset = r.file_offset - (rva - base) + (u32(dataEntry) - base);
                    if (size > sizeof data)
                        size = sizeof data;
                    got = pread(fd, data, size, (off_t)offset);
                    version = got > 0 ? (size_t)got : 0;
                }
            }
        }
    }
    close(fd);
    return version;
}

/* One report's bytes, written in one write; 3 when they did not go out. */
static int write_report(size_t bytes)
{
    if (bytes > sizeof output)
        bytes = sizeof output;
    memset(output, '.', bytes);
    return write(STDOUT_FILENO, output, bytes) == (ssize_t)bytes ? 0 : 3;
}

int main(int argc, char **argv)
{
    if (argc == 3) {
        report(argv[2]);
        return write_report(strtoul(argv[1], NULL, 10));
    }
    if (argc != 2) {
        fprintf(stderr, "usage: ostrel_native_floor LIST | ostrel_native_floor BYTES PATH\n");
        return 2;
    }
    FILE *list = fopen(argv[1], "r");
    if (list == NULL)
        return 2;
    static char line[8192];
    size_t versions = 0;
    while (fgets(line, sizeof line, list) != NULL) {
        char *tab = strchr(line, '\t');
        if (tab == NULL)
            continue;
        line[strcspn(line, "\n")] = '\0';
        size_t bytes = strtoul(line, NULL, 10);
        versions += report(tab + 1) != 0;
        if (write_report(bytes) != 0)
            return 3;
    }
    fclose(list);
    fprintf(stderr, "version resources read: %zu\n", versions);
    return 0;
}
