// Live data of each pile: link flags, card reports, remote start requests and
// reset notices, shared between the module link, the card path, the
// central-system clients, the network code and the screens.
#pragma once

#include "records/Constants.h"
#include "records/TextField.h"

#include <atomic>
#include <cstdint>

// Slots: 0 the pile, 1..12 the guns.
constexpr int PILE_SLOTS = GUN_SLOTS;

// Indexes of _SYS_pile_Data::resetToCCM.
constexpr int RESET_TO_CCM_SOFT = 0;
constexpr int RESET_TO_CCM_HARD = 1;

// Flags and small numbers are polled by other threads, so they are atomic.
// The texts of a card slot are written before the slot's Received_cardStartup
// is set (release) and read after it was seen set (acquire).
struct _SYS_pile_Data {
    std::atomic<uint8_t> CCM_RealDataFlag{0}; // a gun real-time report arrived since the reader started
    std::atomic<uint8_t> CCM_Network_Status{0}; // module link up
    std::atomic<uint8_t> platformTimeoutFlag{0}; // central-system link broken or a reply timed out
    std::atomic<uint8_t> modbusLinkFlag{0}; // a Modbus TCP client is connected
    std::atomic<uint8_t> netLinkUp{0}; // header shows the network icon
    std::atomic<uint8_t> platformLinkUp{0}; // central-system link up
    std::atomic<uint8_t> netType{0}; // 0 Ethernet, 1 4G, 2 Wi-Fi
    std::atomic<uint8_t> resetToCCM[2] = {}; // soft and hard reset notices to the module

    std::atomic<uint8_t> Received_cardStartup[PILE_SLOTS] = {}; // 1 card to start with, 2 card at a busy gun
    char Received_cardNumber[PILE_SLOTS][ID_TOKEN_SIZE] = {};
    char Received_cardNumberPHY[PILE_SLOTS][ID_TOKEN_SIZE] = {};
    std::atomic<uint8_t> Received_cardType[PILE_SLOTS] = {};
    std::atomic<uint8_t> Received_cardMode[PILE_SLOTS] = {}; // 1..5; 0 read as 1
    std::atomic<uint8_t> Received_cardStopAllow[PILE_SLOTS] = {}; // the card shown at a busy gun may stop it

    std::atomic<uint8_t> Remote_boot[PILE_SLOTS] = {}; // remote start request per gun
    char Remote_idTag[PILE_SLOTS][ID_TOKEN_SIZE] = {};
    // The group the request gave for its token where that group lets the
    // token use the gun's reservation; empty otherwise.
    char Remote_groupIdTag[PILE_SLOTS][ID_TOKEN_SIZE] = {};

    std::atomic<uint8_t> advertRefreshFlag{0}; // new advert videos were copied
    std::atomic<int32_t> ftpUploadAbort{0}; // abort the running FTP upload
};

extern _SYS_pile_Data g_SYS_pileData[PILE_COUNT];
