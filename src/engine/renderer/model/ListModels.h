#pragma once

// "listModels": every registered model with its size; "frames" adds the surfaces and tags
// of each vertex-animated level of detail.
void R_ListModelsCmd();
