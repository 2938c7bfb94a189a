/* Model of the board EEPROM behind the driver's window. */
#include "eechip.h"

#include <string.h>

#include "eeburn/eeburn.h"

/* Bus callbacks drive one state machine kept in struct eechip. Three unlock stores in the right
   order lead from idle to loading, data stores then fill a latch, and the first read starts the
   write cycle. Sleeps count that cycle down, and its end moves the latched bytes into mem and
   returns to idle. */
enum { ST_IDLE, ST_UNLOCK1, ST_UNLOCK2, ST_LOADING, ST_BUSY };

void eechip_init(struct eechip* chip, uint8_t* mem) {
    memset(chip, 0, sizeof(*chip));
    chip->mem = mem;
    /* Zero would name a real cell, so the memset alone would leave cell 0 selected for corruption. */
    chip->corrupt_offset = -1;
}

void eechip_clear_log(struct eechip* chip) {
    chip->nlog = 0;
}

static void log_op(struct eechip* chip, enum eechip_op_kind kind, uint32_t offset, uint8_t value) {
    /* A full log drops further entries, while the counters go on counting. */
    if (!chip->log_on || chip->nlog >= EECHIP_LOG_MAX) return;
    chip->log[chip->nlog].kind = kind;
    chip->log[chip->nlog].offset = offset;
    chip->log[chip->nlog].value = value;
    chip->nlog++;
}

static void commit(struct eechip* chip) {
    unsigned i;

    for (i = 0; i < EEBURN_PAGE_SIZE; i++) {
        uint32_t cell = chip->page + i;
        uint8_t v;

        /* Only bytes stored since the unlock are programmed; the other cells of the page keep
           their values. */
        if (!chip->latched[i]) continue;
        v = chip->latch[i];
        if ((int)cell == chip->corrupt_offset) v ^= chip->corrupt_xor;
        chip->mem[cell] = v;
    }
    chip->state = ST_IDLE;
}

static void start_cycle(struct eechip* chip) {
    chip->busy_left = chip->busy_sleeps;
    chip->state = ST_BUSY;
    chip->toggle = 0;
    /* With busy_sleeps 0 the data land before the read that started the cycle picks its value, so
       that read already returns the cell. */
    if (chip->busy_left <= 0) commit(chip);
}

static uint8_t chip_read(void* ctx, uint32_t offset) {
    struct eechip* chip = ctx;
    uint8_t v;

    chip->reads++;
    if (chip->state == ST_LOADING) start_cycle(chip);
    if (chip->state == ST_BUSY) {
        chip->toggle ^= 0x40;
        /* toggle starts at 0, so after a last byte of 0x80 the reads give 0x40, 0x00, 0x40. */
        v = (uint8_t)(((~chip->latch[chip->last - chip->page]) & 0x80) | chip->toggle);
    } else {
        if (chip->state != ST_IDLE) chip->state = ST_IDLE; /* a read breaks an unlock sequence */
        v = chip->mem[offset];
    }
    log_op(chip, EE_READ, offset, v);
    return v;
}

static void chip_write(void* ctx, uint32_t offset, uint8_t value) {
    struct eechip* chip = ctx;

    log_op(chip, EE_WRITE, offset, value);
    switch (chip->state) {
        case ST_IDLE:
            if (offset == 0x1555 && value == 0xAA)
                chip->state = ST_UNLOCK1;
            else
                chip->stray_stores++;
            return;
        case ST_UNLOCK1:
            chip->state = (offset == 0x0AAA && value == 0x55) ? ST_UNLOCK2 : ST_IDLE;
            if (chip->state == ST_IDLE) chip->stray_stores++;
            return;
        case ST_UNLOCK2:
            if (offset == 0x1555 && value == 0xA0) {
                chip->unlocks++;
                chip->state = ST_LOADING;
                chip->page = UINT32_MAX;
                memset(chip->latched, 0, sizeof(chip->latched));
            } else {
                chip->state = ST_IDLE;
                chip->stray_stores++;
            }
            return;
        case ST_LOADING:
            /* The first store fixes the page: 0x7E gives page 0x40. A store to 0x80 then counts as
               a wrap, lands in latch[0] and makes last 0x40. */
            if (chip->page == UINT32_MAX) chip->page = offset & ~(EEBURN_PAGE_SIZE - 1);
            if ((offset & ~(EEBURN_PAGE_SIZE - 1)) != chip->page) chip->wraps++;
            chip->latch[offset % EEBURN_PAGE_SIZE] = value;
            chip->latched[offset % EEBURN_PAGE_SIZE] = 1;
            chip->last = chip->page + offset % EEBURN_PAGE_SIZE;
            chip->data_stores++;
            return;
        default: /* stores during the write cycle are ignored */
            chip->stray_stores++;
            return;
    }
}

static void chip_delay(void* ctx, unsigned long min_us, unsigned long max_us) {
    struct eechip* chip = ctx;

    (void)min_us;
    (void)max_us;
    chip->sleeps++;
    log_op(chip, EE_SLEEP, 0, 0);
    /* Sleeps are the chip's only clock: with busy_sleeps 2 the second one commits. */
    if (chip->state == ST_BUSY && --chip->busy_left <= 0) commit(chip);
}

static void chip_irq(void* ctx, int disabled) {
    struct eechip* chip = ctx;

    chip->irq_off = disabled;
    log_op(chip, disabled ? EE_IRQ_OFF : EE_IRQ_ON, 0, 0);
}

struct kservice_bus eechip_bus(struct eechip* chip) {
    /* The bus keeps a pointer to the caller's chip, which must outlive it. */
    struct kservice_bus bus = {chip, chip_read, chip_write, chip_delay, chip_irq};

    return bus;
}
