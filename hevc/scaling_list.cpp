/*
 * Reads the scaling list syntax into vectors indexed by size and matrix, keeping values as coded
 * and resolving no prediction. The read order is fixed, since each flag decides which codes come
 * next.
 */
#include <algorithm>

#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

ScalingListData NalUnitParser::parse_scaling_list_data(BitstreamReader& reader)
{
    ScalingListData data;
    data.reset();
    data.scaling_list_pred_mode_flag.resize(4);
    data.scaling_list_pred_matrix_id_delta.resize(4);
    data.scaling_list_delta_coef.resize(4);
    // Sized for sizeId 2 and 3, hence the index sizeId - 2 below; a matrix without coded
    // coefficients keeps 0 here.
    data.scaling_list_dc_coef_minus8 = {std::vector<int32_t>(6, 0), std::vector<int32_t>(2, 0)};

    for (unsigned sizeId = 0; sizeId < 4; ++sizeId) {
        // sizeId 3 carries the standard's matrixId 0 and 3 only, stored at 0 and 1.
        const unsigned matrices = sizeId == 3 ? 2 : 6;
        data.scaling_list_pred_mode_flag[sizeId].assign(matrices, 0);
        data.scaling_list_pred_matrix_id_delta[sizeId].assign(matrices, 0);
        data.scaling_list_delta_coef[sizeId].assign(matrices, {});
        // Gives 16 for sizeId 0 and 64 for the others: sizeId 2 would reach 256 but is capped.
        const unsigned coefNum = std::min(64u, 1u << (4 + 2 * sizeId));
        for (unsigned matrix = 0; matrix < matrices; ++matrix) {
            data.scaling_list_pred_mode_flag[sizeId][matrix] = readFlag(reader);
            if (!data.scaling_list_pred_mode_flag[sizeId][matrix]) {
                data.scaling_list_pred_matrix_id_delta[sizeId][matrix] = reader.readUe();
                // No coefficients follow in this case, so the matrix's coefficient vector stays
                // empty.
                continue;
            }
            if (sizeId > 1)
                data.scaling_list_dc_coef_minus8[sizeId - 2][matrix] = reader.readSe();
            auto& coefs = data.scaling_list_delta_coef[sizeId][matrix];
            coefs.assign(coefNum, 0);
            for (auto& coef : coefs)
                coef = reader.readSe();
        }
    }
    return data;
}

} // namespace HEVC
