/*
 * Request record of the EEPROM write driver "/dev/eeburn", shared by the
 * kernel module, its user-space build and every caller.
 *
 * The buffer field is 64 bits wide so that it carries a user pointer on
 * 64-bit hosts as well as on the 32-bit board. The record never leaves the
 * host it is made on, so its words are native.
 */
#ifndef EEBURN_EEBURN_H
#define EEBURN_EEBURN_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#define EEBURN_DEVICE "/dev/eeburn"
#define EEBURN_NAME "eeburn"
#define EEBURN_WINDOW_PHYS 0xFFB00000u
#define EEBURN_WINDOW_SIZE 0x2000u
#define EEBURN_PAGE_SIZE 64u
#define EEBURN_IOC_PAGE_WRITE 0u /* the one request number */
#define EEBURN_MAX_POLLS 4       /* sleeps before the driver gives up */

struct EepromIoReq {
    uint64_t buffer; /* user address of the data bytes */
    uint32_t offset; /* EEPROM offset of the first byte */
    uint32_t length; /* in: bytes (1..64, one page); out: poll count */
    uint32_t write;  /* nonzero: write the bytes */
    uint32_t reserved;
};

#ifdef __cplusplus
static_assert(sizeof(struct EepromIoReq) == 24, "EepromIoReq layout");
#else
_Static_assert(sizeof(struct EepromIoReq) == 24, "EepromIoReq layout");
#endif

/* A request is accepted only when it lies inside the window and inside one
 * page: the chip wraps a page write at the page end and would overwrite the
 * start of the page. */
static inline int eeburn_request_fits(uint32_t offset, uint32_t length) {
    if (length < 1 || length > EEBURN_PAGE_SIZE) return 0;
    if (offset >= EEBURN_WINDOW_SIZE || length > EEBURN_WINDOW_SIZE - offset) return 0;
    return (offset % EEBURN_PAGE_SIZE) + length <= EEBURN_PAGE_SIZE;
}

#endif
