#pragma once
// The network descriptions built into the face service for the networks it ships (alignment and quality; the
// feature network's is added with that network): deciphered (alignment, XTEA) or unmasked (quality) with the keys
// of kelvo/codec/model_key.h and handed to the libraries before their set-up. Call once, before UFA::Init and the
// quality evaluator's GlobalInit.
void InstallShippedNetworkDescriptions();
