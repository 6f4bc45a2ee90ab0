// Filling rules of a gun's charge record from its live data, applied at the
// fixed moments of a charge (opening, running values, closing, ids,
// authorisation, VIN, upload, the module's own record). The class holds no
// data; the gun thread's wrappers apply a rule under the gun's lock and store
// the record in the charge history.
#pragma once

#include "records/GunRecords.h"

#include <cstdint>

class Charge_record_WR {
public:
    // pile selects the per-gun parameters (double-gun flag of the DC pile)
    // and the platform type of pile 0.
    void Write_Data_Befor_record(Gun_Data_record &record, const Gun_Data_struct &live, int gun);
    void Write_Data_Charging_record(Gun_Data_record &record, const Gun_Data_struct &live, int pile);
    void Write_Data_ChargingEnd_record(int stopType, Gun_Data_record &record, const Gun_Data_struct &live, int pile);
    void Updata_UseID_record(Gun_Data_record &record, const Gun_Data_struct &live, int end);
    void Updata_Auth_OffLin_record(int status, Gun_Data_record &record);
    void Updata_VIN_record(Gun_Data_record &record, const Gun_Data_struct &live);
    void Updata_upload_record(Gun_Data_record &record);
    void Write_Data_Charging_record_terminal(Gun_Data_record &record, Gun_Data_struct &live);

    // The higher and the lower of the two gun temperatures of the live data.
    static uint16_t gunTempHigh(const Gun_Data_struct &live);
    static uint16_t gunTempLow(const Gun_Data_struct &live);
};
