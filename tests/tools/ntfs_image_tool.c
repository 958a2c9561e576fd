/*
 * Builds the contents of an NTFS image file without mounting it, on libntfs-3g.
 *
 *   ntfs_image_tool IMAGE OPERATION...
 *
 * Operations, applied in order:
 *   mkdir PATH                      creates a folder
 *   append PATH HOSTFILE            creates the file if needed and appends HOSTFILE's bytes to
 *                                   its unnamed data stream (clusters are allocated at once, so
 *                                   appends between other writes fragment the file)
 *   stream PATH NAME HOSTFILE       appends HOSTFILE's bytes to the named data stream NAME
 *   writeat PATH OFFSET HOSTFILE    writes HOSTFILE's bytes at OFFSET of the unnamed stream;
 *                                   the range before it that was never written stays sparse
 *   fill PATH PERCENT               creates a file taking PERCENT of the free clusters (a
 *                                   nearly full volume makes a growing MFT fragment)
 * PATH is "/"-separated UTF-8 below the root folder.
 */
/* The libntfs-3g headers need the C library's declarations before them. */
/* clang-format off */
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <ntfs-3g/types.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/volume.h>
/* clang-format on */

static void fail(const char* what, const char* detail) {
    fprintf(stderr, "ntfs_image_tool: %s %s: %s\n", what, detail, strerror(errno));
    exit(1);
}

/* UTF-8 to little-endian UTF-16; returns the number of code units, or -1. */
static int toUtf16(const char* in, size_t len, ntfschar* out, int room) {
    int n = 0;
    size_t i = 0;
    while (i < len) {
        unsigned char c = (unsigned char)in[i];
        unsigned int cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else
            return -1;
        if (i + (size_t)extra >= len && extra > 0)
            return -1;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = (unsigned char)in[i + k];
            if ((cc & 0xC0) != 0x80)
                return -1;
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += 1 + extra;
        if (cp >= 0x10000) {
            if (n + 2 > room)
                return -1;
            cp -= 0x10000;
            out[n++] = cpu_to_le16(0xD800 + (cp >> 10));
            out[n++] = cpu_to_le16(0xDC00 + (cp & 0x3FF));
        } else {
            if (n + 1 > room)
                return -1;
            out[n++] = cpu_to_le16(cp);
        }
    }
    return n;
}

/* Opens the inode at PATH; with create set, a missing last component is made with mode. */
static ntfs_inode* openPath(ntfs_volume* vol, const char* path, int create, mode_t mode) {
    ntfs_inode* dir = ntfs_inode_open(vol, FILE_root);
    if (!dir)
        fail("cannot open the root folder of", vol->dev->d_name);
    const char* p = path;
    while (*p == '/')
        ++p;
    while (*p) {
        const char* end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        ntfschar name[256];
        int ulen = toUtf16(p, len, name, 255);
        if (ulen <= 0) {
            errno = EINVAL;
            fail("bad name in", path);
        }
        u64 mref = ntfs_inode_lookup_by_name(dir, name, ulen);
        ntfs_inode* next;
        if (mref == (u64)-1) {
            if (!create || end)
                fail("cannot find", path);
            next = ntfs_create(dir, const_cpu_to_le32(0), name, (u8)ulen, mode);
            if (!next)
                fail("cannot create", path);
        } else {
            next = ntfs_inode_open(vol, MREF(mref));
            if (!next)
                fail("cannot open", path);
        }
        ntfs_inode_close(dir);
        dir = next;
        if (!end)
            break;
        p = end + 1;
    }
    return dir;
}

static char* readHostFile(const char* file, size_t* size) {
    FILE* f = fopen(file, "rb");
    if (!f)
        fail("cannot open", file);
    fseek(f, 0, SEEK_END);
    long len = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* buf = malloc(len > 0 ? (size_t)len : 1);
    if (!buf || fread(buf, 1, (size_t)len, f) != (size_t)len)
        fail("cannot read", file);
    fclose(f);
    *size = (size_t)len;
    return buf;
}

/* Writes the host file into the stream (unnamed when streamName is NULL) at offset, or at its
 * end when offset is negative. */
static void writeStream(ntfs_volume* vol, const char* path, const char* streamName,
                        long long offset, const char* hostFile) {
    ntfs_inode* ni = openPath(vol, path, 1, S_IFREG);
    ntfschar* uname = AT_UNNAMED;
    int ulen = 0;
    ntfschar nameBuf[256];
    if (streamName) {
        ulen = toUtf16(streamName, strlen(streamName), nameBuf, 255);
        if (ulen <= 0) {
            errno = EINVAL;
            fail("bad stream name", streamName);
        }
        uname = malloc(sizeof(ntfschar) * (size_t)ulen);
        memcpy(uname, nameBuf, sizeof(ntfschar) * (size_t)ulen);
        if (!ntfs_attr_exist(ni, AT_DATA, uname, (u32)ulen) &&
            ntfs_attr_add(ni, AT_DATA, uname, (u8)ulen, NULL, 0))
            fail("cannot add the stream", streamName);
    }
    ntfs_attr* na = ntfs_attr_open(ni, AT_DATA, uname, (u32)ulen);
    if (!na)
        fail("cannot open the data of", path);
    size_t size;
    char* data = readHostFile(hostFile, &size);
    long long pos = offset < 0 ? na->data_size : offset;
    if (ntfs_attr_pwrite(na, pos, (s64)size, data) != (s64)size)
        fail("cannot write", path);
    free(data);
    ntfs_attr_close(na);
    if (ntfs_inode_close(ni))
        fail("cannot close", path);
    if (streamName)
        free(uname);
}

static void fillFree(ntfs_volume* vol, const char* path, int percent) {
    if (ntfs_volume_get_free_space(vol))
        fail("cannot count the free space of", path);
    long long bytes = (long long)vol->free_clusters * vol->cluster_size / 100 * percent;
    ntfs_inode* ni = openPath(vol, path, 1, S_IFREG);
    ntfs_attr* na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0);
    if (!na)
        fail("cannot open the data of", path);
    char block[4096];
    for (long long pos = 0; pos < bytes; pos += (long long)sizeof block) {
        long long count =
            bytes - pos < (long long)sizeof block ? bytes - pos : (long long)sizeof block;
        memset(block, 'F', sizeof block);
        snprintf(block, sizeof block, "fill block at %lld\n", pos);
        if (ntfs_attr_pwrite(na, pos, count, block) != count)
            fail("cannot write", path);
    }
    ntfs_attr_close(na);
    if (ntfs_inode_close(ni))
        fail("cannot close", path);
}

/* Applies one operation; returns the number of arguments it used, or 0 when it is unknown. */
static int apply(ntfs_volume* vol, int argc, char** argv, int i) {
    const char* op = argv[i];
    if (!strcmp(op, "mkdir") && i + 1 < argc) {
        ntfs_inode_close(openPath(vol, argv[i + 1], 1, S_IFDIR));
        return 2;
    }
    if (!strcmp(op, "append") && i + 2 < argc) {
        writeStream(vol, argv[i + 1], NULL, -1, argv[i + 2]);
        return 3;
    }
    if (!strcmp(op, "stream") && i + 3 < argc) {
        writeStream(vol, argv[i + 1], argv[i + 2], -1, argv[i + 3]);
        return 4;
    }
    if (!strcmp(op, "writeat") && i + 3 < argc) {
        writeStream(vol, argv[i + 1], NULL, atoll(argv[i + 2]), argv[i + 3]);
        return 4;
    }
    if (!strcmp(op, "fill") && i + 2 < argc) {
        fillFree(vol, argv[i + 1], atoi(argv[i + 2]));
        return 3;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: ntfs_image_tool IMAGE OPERATION...\n");
        return 2;
    }
    /* The volume is opened anew for every operation: the allocator then places each write
     * after what earlier operations left on disk, so interleaved appends fragment a file. */
    for (int i = 2; i < argc;) {
        ntfs_volume* vol = ntfs_mount(argv[1], NTFS_MNT_NONE);
        if (!vol)
            fail("cannot open the volume", argv[1]);
        int used = apply(vol, argc, argv, i);
        if (!used) {
            fprintf(stderr, "ntfs_image_tool: bad operation at \"%s\"\n", argv[i]);
            return 2;
        }
        if (ntfs_umount(vol, FALSE))
            fail("cannot close the volume", argv[1]);
        i += used;
    }
    return 0;
}
