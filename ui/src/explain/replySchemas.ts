// The forms an explanation's reply must have.
import { z } from 'zod';

// A text of white space alone explains nothing.
const layerText = z.string().trim().min(1);
const layers = {
  architectureContext: layerText,
  responsibility: layerText,
  codeDeepDive: layerText,
  designRationale: layerText,
  summary: z.string().optional(),
};

export const fourLayerWithNotesSchema = z.object({
  ...layers,
  lineByLine: z.array(
    z.object({ lineNumber: z.number().int().positive(), sourceLine: z.string(), explanation: z.string().min(1) }),
  ),
});
// Without line notes any other field of the reply is dropped.
export const fourLayerSchema = z.object(layers);
export const selectionSchema = z.object({
  professional: layerText,
  plainExplanation: layerText,
  metaphor: z.string().optional().default(''),
});
export const deepDiveSchema = z.object({ deepDive: layerText });
