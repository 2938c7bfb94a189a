/*
 * Model of the board's 8 KB parallel EEPROM with software data protection,
 * as the driver sees it through the window.
 *
 * A page write is the unlock sequence 0xAA@0x1555, 0x55@0x0AAA,
 * 0xA0@0x1555, then up to 64 byte stores; the page is latched from the first
 * data byte and later bytes wrap inside it. The first read after the stores
 * starts the internal write cycle: while it runs, each read returns bit 6
 * toggled against the previous read and bit 7 inverted, and the data land
 * in memory when it ends. Stores outside a sequence change nothing.
 */
#ifndef EEBURN_EECHIP_H
#define EEBURN_EECHIP_H

#include <stddef.h>
#include <stdint.h>

#include "kservice.h"

#ifdef __cplusplus
extern "C" {
#endif

enum eechip_op_kind { EE_WRITE, EE_READ, EE_SLEEP, EE_IRQ_OFF, EE_IRQ_ON };

struct eechip_op {
    enum eechip_op_kind kind;
    uint32_t offset;
    uint8_t value;
};

#define EECHIP_LOG_MAX 4096

struct eechip {
    uint8_t* mem; /* 8192 bytes: the cells */

    /* faults on demand */
    int busy_sleeps;     /* sleeps the write cycle lasts (0: done at once) */
    int corrupt_offset;  /* cell that programs wrong (-1: none) */
    uint8_t corrupt_xor; /* bits flipped in that cell */

    /* counters */
    unsigned unlocks;      /* complete unlock sequences */
    unsigned data_stores;  /* bytes stored in page-load mode */
    unsigned stray_stores; /* stores outside a sequence (ignored) */
    unsigned reads;
    unsigned sleeps;
    unsigned wraps; /* data bytes that fell outside the latched page */

    /* the bus log, when log_on is set */
    int log_on;
    size_t nlog;
    struct eechip_op log[EECHIP_LOG_MAX];

    /* internal state */
    int state;
    int irq_off;
    uint32_t page;
    uint8_t latch[64];
    uint8_t latched[64];
    uint32_t last;
    int busy_left;
    uint8_t toggle;
};

/* Resets state, counters and faults; mem is kept. */
void eechip_init(struct eechip* chip, uint8_t* mem);
void eechip_clear_log(struct eechip* chip);
/* The bus that connects the chip to the driver's window. */
struct kservice_bus eechip_bus(struct eechip* chip);

#ifdef __cplusplus
}
#endif

#endif
