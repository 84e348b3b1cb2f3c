// SPDX-License-Identifier: Apache-2.0
/*
 * Exported interface of libmmcamera_tavik_s5k2l9_ostrel_eeprom.so, the EEPROM
 * driver for the Tavik S5K2L9 "Ostrel" camera module.
 *
 * The host camera framework (mm-camera) loads the library, calls
 * tavik_s5k2l9_ostrel_eeprom_open_lib() and drives everything else through the
 * descriptor it returns.
 *
 * Both records below are the host's. The byte offsets in the comments are
 * those of the host's 32-bit ARM build, where a pointer is 4 bytes wide; the
 * 32-bit build checks every one of them at compile time. A build with wider
 * pointers (the x86-64 development build) lets the records lay out naturally
 * with the pointers widened; that layout is the host's to define, and the
 * driver only relies on the member names there.
 */
#ifndef TAVIK_S5K2L9_OSTREL_EEPROM_H
#define TAVIK_S5K2L9_OSTREL_EEPROM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Control record: the members of the host's eeprom_ctrl the driver uses ---- */

#define TAVIK_LSC_MESH_POINTS 221   /* points of one colour channel's mesh */
#define TAVIK_LSC_TABLES 4
#define TAVIK_PDAF_GAIN_MAP_ENTRIES 475
#define TAVIK_PDCCC_TABLE_ENTRIES 201 /* the driver fills entries 0 to 47 */
#define TAVIK_ITEMS_WORDS 6

/* The words of `items` the item report fills; the others are always 0. */
#define TAVIK_ITEM_AF 1  /* is_afc: autofocus usable */
#define TAVIK_ITEM_WB 2  /* is_wbc: white balance usable */
#define TAVIK_ITEM_LSC 3 /* is_lsc: lens shading usable */

/* One lens-shading table; all four tables receive the same mesh. */
typedef struct lsc_table {
    uint16_t mesh_size;                     /* +0: written 221 */
    uint8_t host_reserved[2];               /* +2: never touched */
    float r_gain[TAVIK_LSC_MESH_POINTS];    /* +4 */
    float gr_gain[TAVIK_LSC_MESH_POINTS];   /* +888 */
    float gb_gain[TAVIK_LSC_MESH_POINTS];   /* +1772 */
    float b_gain[TAVIK_LSC_MESH_POINTS];    /* +2656 */
} lsc_table;                                /* 3540 bytes */

typedef struct pdaf_gain_block {
    uint16_t VersionNum;                    /* 73920 */
    uint16_t OffsetX;                       /* 73922: host's, never written */
    uint16_t OffsetY;                       /* 73924: host's, never written */
    uint16_t RatioX;                        /* 73926: host's, never written */
    uint16_t RatioY;                        /* 73928: host's, never written */
    uint16_t MapWidth;                      /* 73930 */
    uint16_t MapHeight;                     /* 73932 */
    uint16_t Left_GainMap[TAVIK_PDAF_GAIN_MAP_ENTRIES];  /* 73934 */
    uint16_t Right_GainMap[TAVIK_PDAF_GAIN_MAP_ENTRIES]; /* 74884 */
} pdaf_gain_block;                          /* 1914 bytes */

typedef struct pdccc_block {
    int16_t pdccc_table[TAVIK_PDCCC_TABLE_ENTRIES]; /* 75834 */
    uint16_t pdccc_q_format;                /* 76236 */
    uint16_t pdccc_width;                   /* 76238 */
    uint16_t pdccc_height;                  /* 76240 */
} pdccc_block;

typedef struct eeprom_ctrl {
    uint8_t host_reserved_0[40];
    const uint8_t *buffer;                  /* 40: the OTP image the host read */
    uint32_t num_bytes;                     /* 44: its length in bytes */
    uint8_t host_reserved_1[176];
    uint32_t items[TAVIK_ITEMS_WORDS];      /* 224: 0, is_afc, is_wbc, is_lsc, 0, 0 */
    uint8_t host_reserved_2[32];
    float r_over_g[16];                     /* 280 */
    float b_over_g[16];                     /* 344 */
    float gr_over_gb;                       /* 408 */
    int16_t macro_dac;                      /* 412 */
    int16_t infinity_dac;                   /* 414 */
    int16_t starting_dac;                   /* 416 */
    uint8_t host_reserved_3[10];
    lsc_table lsc_tables[TAVIK_LSC_TABLES]; /* 428 */
    uint8_t host_reserved_4[59332];
    pdaf_gain_block pdaf_gain;              /* 73920 */
    pdccc_block pdccc;                      /* 75834 */
    /* The host's record continues; the driver touches nothing past 76241. */
} eeprom_ctrl;

/* ---- Driver descriptor: the static record open_lib returns ---- */

typedef void (*tavik_eeprom_op)(eeprom_ctrl *ctrl);
/* Calibration functions of the host's libmmcamera_eeprom_util.so; stored, never called. */
typedef void (*tavik_eeprom_util_fn)(void *);

#define TAVIK_DESCRIPTOR_SIZE_32 15856

typedef struct driver_descriptor {
    tavik_eeprom_op get_calibration_items;            /* 0x0000 */
    tavik_eeprom_op format_calibration_data;          /* 0x0004 */
    tavik_eeprom_util_fn autofocus_calibration;       /* 0x0008 */
    tavik_eeprom_util_fn whitebalance_calibration;    /* 0x000C */
    tavik_eeprom_util_fn lensshading_calibration;     /* 0x0010 */
    void *empty_slots[3];                             /* 0x0014 */
    uint32_t host_config_0[99];                       /* 0x0020 */
    uint32_t eeprom_bus_address;                      /* 0x01AC: 0xA0 */
    uint32_t host_config_1[2];                        /* 0x01B0 */
    uint32_t eeprom_read_size;                        /* 0x01B8: 4954 */
    uint32_t host_config_2[3853];                     /* 0x01BC to 0x3DEF */
} driver_descriptor;

/* ---- The four exported functions ---- */

/* Entry point: returns the one static descriptor, the same address on every call. */
driver_descriptor *tavik_s5k2l9_ostrel_eeprom_open_lib(void);
/* Item report (descriptor slot 0x0000). */
void tavik_s5k2l9_ostrel_eeprom_get_calibration_items(eeprom_ctrl *ctrl);
/* Decode operation (descriptor slot 0x0004). */
void tavik_s5k2l9_ostrel_eeprom_format_calibration_data(eeprom_ctrl *ctrl);
/* Lens-shading decoder; the decode operation calls it, and so may the host. */
void tavik_s5k2l9_ostrel_eeprom_format_lensshading(eeprom_ctrl *ctrl);

#ifdef __cplusplus
}
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
/* The host's 32-bit ABI, checked member by member. */
#ifdef __cplusplus
#define TAVIK_STATIC_ASSERT static_assert
#else
#define TAVIK_STATIC_ASSERT _Static_assert
#endif
TAVIK_STATIC_ASSERT(sizeof(lsc_table) == 3540, "lsc_table size");
TAVIK_STATIC_ASSERT(offsetof(lsc_table, r_gain) == 4, "r_gain");
TAVIK_STATIC_ASSERT(offsetof(lsc_table, gr_gain) == 888, "gr_gain");
TAVIK_STATIC_ASSERT(offsetof(lsc_table, gb_gain) == 1772, "gb_gain");
TAVIK_STATIC_ASSERT(offsetof(lsc_table, b_gain) == 2656, "b_gain");
TAVIK_STATIC_ASSERT(sizeof(pdaf_gain_block) == 1914, "pdaf_gain size");

TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, buffer) == 40, "buffer");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, num_bytes) == 44, "num_bytes");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, items) == 224, "items");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, r_over_g) == 280, "r_over_g");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, b_over_g) == 344, "b_over_g");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, gr_over_gb) == 408, "gr_over_gb");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, macro_dac) == 412, "macro_dac");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, infinity_dac) == 414, "infinity_dac");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, starting_dac) == 416, "starting_dac");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, lsc_tables) == 428, "lsc_tables");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, lsc_tables[2].r_gain) == 7512, "table 2 r_gain");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, lsc_tables[2].b_gain) == 10164, "table 2 b_gain");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdaf_gain) == 73920, "pdaf_gain");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdaf_gain.OffsetX) == 73922, "OffsetX");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdaf_gain.RatioY) == 73928, "RatioY");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdaf_gain.MapWidth) == 73930, "MapWidth");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdaf_gain.MapHeight) == 73932, "MapHeight");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdaf_gain.Left_GainMap) == 73934, "Left_GainMap");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdaf_gain.Right_GainMap) == 74884, "Right_GainMap");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdccc.pdccc_table) == 75834, "pdccc_table");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdccc.pdccc_q_format) == 76236, "pdccc_q_format");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdccc.pdccc_width) == 76238, "pdccc_width");
TAVIK_STATIC_ASSERT(offsetof(eeprom_ctrl, pdccc.pdccc_height) == 76240, "pdccc_height");
TAVIK_STATIC_ASSERT(sizeof(eeprom_ctrl) == 76244, "record ends after pdccc_height (76242) plus alignment");

TAVIK_STATIC_ASSERT(sizeof(driver_descriptor) == TAVIK_DESCRIPTOR_SIZE_32, "descriptor size");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, format_calibration_data) == 0x0004, "decode op");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, autofocus_calibration) == 0x0008, "af util");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, whitebalance_calibration) == 0x000C, "wb util");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, lensshading_calibration) == 0x0010, "lsc util");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, empty_slots) == 0x0014, "empty slots");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, host_config_0) == 0x0020, "host config");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, eeprom_bus_address) == 0x01AC, "bus address");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, host_config_1) == 0x01B0, "host config");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, eeprom_read_size) == 0x01B8, "read size");
TAVIK_STATIC_ASSERT(offsetof(driver_descriptor, host_config_2) == 0x01BC, "host config");
#undef TAVIK_STATIC_ASSERT
#endif

#endif /* TAVIK_S5K2L9_OSTREL_EEPROM_H */
